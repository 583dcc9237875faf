#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

/// A vertical pair of arrows that steps a number shown in an associated field. The position
/// is always read back from the field's text, so a number typed there counts. Assistive
/// technology sees a spin box; the keyboard focus shows as a frame.
class UpDown : public QWidget {
    Q_OBJECT
public:
    enum class Button { Next, Previous };

    explicit UpDown(QWidget* parent = nullptr);

    void setAssociate(QLineEdit* field);
    QLineEdit* associate() const { return associate_; }

    void setMin(int min) { min_ = min; }
    void setMax(int max) { max_ = max; }
    void setWrap(bool wrap) { wrap_ = wrap; }
    int min() const { return min_; }
    int max() const { return max_; }
    bool wrap() const { return wrap_; }

    /// Reads the field: a number is clamped into min..max, other text keeps the last position.
    /// The field then shows the position.
    int position();
    /// The position the field's text stands for, read without writing anything back.
    int positionInField() const;
    /// Sets the position from the program; raises no click.
    void setPosition(int position);

    /// Steps like the arrow buttons; raises click when the position changed.
    void step(Button button);

    QToolButton* upArrow() const { return up_; }
    QToolButton* downArrow() const { return down_; }

signals:
    void click(UpDown* sender, UpDown::Button button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class FocusFrame;

    /// The Up and Down keys work like the arrows; returns whether the key was one of them.
    bool stepForKey(const QKeyEvent& event);

    QLineEdit* associate_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
    FocusFrame* focusFrame_;
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    bool wrap_ = false;
};
