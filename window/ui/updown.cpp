/*
 * Steps a number whose current value is the text of the associated field, with position_ as the
 * last valid value to fall back on. Arrow clicks, keys pressed on the control and keys pressed in
 * the field all lead to step, which reads the field, stores the new number and then raises click.
 * A handler may call setPosition without starting another round, since that raises no click.
 */
#include "window/ui/updown.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

#include "window/ui/updown_accessible.h"

/// Drawn over the arrows, which fill the whole control: a frame in the highlight colour while
/// the control has the keyboard focus.
class UpDown::FocusFrame : public QWidget {
public:
    explicit FocusFrame(UpDown* upDown) : QWidget(upDown), upDown_(upDown)
    {
        // The frame covers both arrows, so mouse events must pass through it to reach them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        if (!upDown_->hasFocus()) return;
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 pixels wide and centred on the line; the inset of 1 keeps the whole stroke
        // inside the widget.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }

private:
    UpDown* upDown_;
};

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)), focusFrame_(new FocusFrame(this))
{
    // The static initialiser registers the factory once, however many controls are created.
    static const bool accessible = (QAccessible::installFactory(accessibleUpDownFactory), true);
    Q_UNUSED(accessible);

    for (QToolButton* arrow : {up_, down_}) {
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setObjectName("up");
    down_->setObjectName("down");
    up_->setAccessibleName(QStringLiteral("Nach oben"));
    down_->setAccessibleName(QStringLiteral("Nach unten"));
    focusFrame_->raise();
    // Tab reaches the control, but clicking an arrow leaves the focus where it was, for example in
    // the field.
    setFocusPolicy(Qt::TabFocus);
    connect(up_, &QToolButton::clicked, this, [this] { step(Button::Next); });
    connect(down_, &QToolButton::clicked, this, [this] { step(Button::Previous); });
}

void UpDown::setAssociate(QLineEdit* field)
{
    if (associate_ != nullptr) associate_->removeEventFilter(this);
    associate_ = field;
    if (associate_ != nullptr) {
        associate_->installEventFilter(this);
        // Replaces whatever text the field held with the stored position.
        associate_->setText(QString::number(position_));
    }
}

int UpDown::positionInField() const
{
    if (associate_ == nullptr) return position_;
    bool isNumber = false;
    // Empty text, "3,5" or a number too large for an int fails here and keeps the last position.
    // With limits 3 and 19, "25" becomes 19.
    const int typed = associate_->text().trimmed().toInt(&isNumber);
    return isNumber ? std::clamp(typed, min_, max_) : position_;
}

int UpDown::position()
{
    position_ = positionInField();
    // Writes only on a difference, because setText moves the cursor and drops the selection.
    if (associate_ != nullptr && associate_->text() != QString::number(position_))
        associate_->setText(QString::number(position_));
    return position_;
}

void UpDown::setPosition(int position)
{
    position_ = std::clamp(position, min_, max_);
    if (associate_ != nullptr) associate_->setText(QString::number(position_));
    QAccessibleValueChangeEvent changed(this, position_);
    QAccessible::updateAccessibility(&changed);
}

void UpDown::step(Button button)
{
    // Takes in a typed number first: with 5 stored and "12" in the field, Next leads to 13.
    const int before = position();
    int after = before + (button == Button::Next ? 1 : -1);
    // With limits 3 and 19, Next at 19 reaches 20, which becomes 3 with wrapping and 19 without.
    // In the latter case nothing has changed and no click follows.
    if (after > max_) after = wrap_ ? min_ : max_;
    if (after < min_) after = wrap_ ? max_ : min_;
    if (after == before) return;
    setPosition(after);
    emit click(this, button);
}

bool UpDown::stepForKey(const QKeyEvent& event)
{
    if (event.key() != Qt::Key_Up && event.key() != Qt::Key_Down) return false;
    step(event.key() == Qt::Key_Up ? Button::Next : Button::Previous);
    return true;
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the key from the field, even when a limit prevented the step.
    if (watched == associate_ && event->type() == QEvent::KeyPress && stepForKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void UpDown::keyPressEvent(QKeyEvent* event)
{
    if (!stepForKey(*event)) QWidget::keyPressEvent(event);
}

void UpDown::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The frame is a separate widget and reads the focus only while painting, so it needs its own
    // repaint request.
    focusFrame_->update();
}

void UpDown::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    focusFrame_->update();
}

void UpDown::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The lower arrow takes the odd pixel: a height of 33 is split into 16 and 17.
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
    focusFrame_->setGeometry(rect());
}
