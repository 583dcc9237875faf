/*
 * Joins two arrow buttons and an optional line edit into an integer spinner. Arrow clicks and the
 * Up and Down keys, pressed here or in the field, all end in step(), which reads the current
 * number through position() and stores the new one through setPosition(). Both keep position_ and
 * the field's text in agreement.
 */
#include "ui/updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

UpDown::UpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    // Auto-repeat makes a held arrow keep stepping, and NoFocus leaves the keyboard focus where it
    // was during a click.
    for (QToolButton* arrow : {up_, down_}) {
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setObjectName("up");
    down_->setObjectName("down");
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
        associate_->setText(QString::number(position_));
    }
}

// Reading can change state: typed text is parsed, clamped and written back. With limits 3 and 19,
// "25" becomes 19, while "abc" brings back the previous position_.
int UpDown::position()
{
    if (associate_ != nullptr) {
        bool isNumber = false;
        const int typed = associate_->text().trimmed().toInt(&isNumber);
        if (isNumber) position_ = std::clamp(typed, min_, max_);
        // Matching text is left alone, since setText() would move the cursor and clear the undo
        // history.
        if (associate_->text() != QString::number(position_)) associate_->setText(QString::number(position_));
    }
    return position_;
}

void UpDown::setPosition(int position)
{
    position_ = std::clamp(position, min_, max_);
    if (associate_ != nullptr) associate_->setText(QString::number(position_));
}

void UpDown::step(Button button)
{
    const int before = position();
    int after = before + (button == Button::Next ? 1 : -1);
    // At 19 with a maximum of 19, Next gives 20, which wraps to min_ or falls back to 19; in the
    // latter case nothing changed and click is not emitted.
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
    // Returning true consumes the key, so the field does not handle it as well.
    if (watched == associate_ && event->type() == QEvent::KeyPress && stepForKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void UpDown::keyPressEvent(QKeyEvent* event)
{
    if (!stepForKey(*event)) QWidget::keyPressEvent(event);
}

void UpDown::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(0, half, width(), height() - half);
}
