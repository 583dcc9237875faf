/*
 * Describes the arrow control to assistive technology as a spin box with a value, two child
 * buttons and two extra actions. Qt calls the factory when it needs an interface for an object,
 * and the resulting object forwards its value queries and changes to the control. Actions go
 * through step and can raise click, whereas setting a value directly does not.
 */
#include "window/ui/updown_accessible.h"

#include <QAccessibleWidget>
#include <QToolButton>

#include "window/ui/updown.h"

namespace {

class AccessibleUpDown : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleUpDown(UpDown* upDown) : QAccessibleWidget(upDown, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast adjusts the pointer to the second base class. Returning plain this as void*
        // would give the caller the wrong subobject.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Only the two arrows: the focus frame drawn over them is nothing a user acts on.
    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override
    {
        // Qt keeps and owns the interfaces it returns here. The order, up before down, must match
        // indexOfChild.
        if (index == 0) return QAccessible::queryAccessibleInterface(upDown()->upArrow());
        if (index == 1) return QAccessible::queryAccessibleInterface(upDown()->downArrow());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr) return -1;
        if (child->object() == upDown()->upArrow()) return 0;
        if (child->object() == upDown()->downArrow()) return 1;
        return -1;
    }

    QString text(QAccessible::Text type) const override
    {
        // Uses the same source as currentValue, so the spoken text and the numeric value agree.
        if (type == QAccessible::Value) return QString::number(upDown()->positionInField());
        return QAccessibleWidget::text(type);
    }

    // Reading never rewrites the field the user may be typing in.
    QVariant currentValue() const override { return upDown()->positionInField(); }
    // Like a number typed into the field: no click, so no handler runs.
    void setCurrentValue(const QVariant& value) override { upDown()->setPosition(value.toInt()); }
    QVariant maximumValue() const override { return upDown()->max(); }
    QVariant minimumValue() const override { return upDown()->min(); }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& actionName) override
    {
        // Behaves like an arrow press, so at a limit without wrapping nothing changes and no
        // handler runs.
        if (actionName == increaseAction())
            upDown()->step(UpDown::Button::Next);
        else if (actionName == decreaseAction())
            upDown()->step(UpDown::Button::Previous);
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    // The cast relies on the factory, which creates this class only for objects it has matched as
    // UpDown.
    UpDown* upDown() const { return static_cast<UpDown*>(widget()); }
};

}  // namespace

QAccessibleInterface* accessibleUpDownFactory(const QString& className, QObject* object)
{
    // Qt also offers the names of base classes, so a class derived from UpDown matches when its
    // turn comes.
    if (className == QLatin1String("UpDown") && object != nullptr && object->isWidgetType())
        return new AccessibleUpDown(static_cast<UpDown*>(object));
    // A null result lets Qt go on to other factories or its own interfaces.
    return nullptr;
}
