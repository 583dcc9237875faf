#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <deque>
#include <functional>

/// Handles the modal dialogs and pop-up menus that open while a test runs: each new one gets the
/// next scripted action once it is the active window, and its title, text and icon are recorded.
/// Whatever an action does, a failed check inside it included, the window is closed afterwards if
/// it is still open, and one without an action is closed at once, so a test fails instead of
/// hanging.
class DialogDriver : public QObject {
public:
    using Action = std::function<void(QWidget* dialog)>;

    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QRect geometry;
    };

    DialogDriver()
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &DialogDriver::poll);
        timer_.start();
    }

    void then(Action action) { actions_.push_back(std::move(action)); }

    std::vector<Seen> seen;
    int unscripted = 0;  ///< windows that came without an action
    int leftOpen = 0;    ///< windows an action did not close
    bool allActionsUsed() const { return actions_.empty(); }

private:
    /// Closes the window when the action is over, however it ended: at once after a failed
    /// check, otherwise when it has not closed by itself within a few seconds (a mnemonic
    /// presses its button only after a short delay).
    class CloseWhenDone {
    public:
        CloseWhenDone(QWidget* window, int& leftOpen) : window_(window), leftOpen_(leftOpen) {}
        ~CloseWhenDone()
        {
            const auto closed = [this] { return window_.isNull() || !window_->isVisible(); };
            if (!QTest::currentTestFailed() && QTest::qWaitFor(closed, 5000)) return;
            if (closed()) return;
            ++leftOpen_;
            closeNow(window_.data());
        }
        CloseWhenDone(const CloseWhenDone&) = delete;
        CloseWhenDone& operator=(const CloseWhenDone&) = delete;

    private:
        QPointer<QWidget> window_;
        int& leftOpen_;
    };

    static void closeNow(QWidget* window)
    {
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();  // ends exec() even where the close box is refused
        else
            window->close();
    }

    void poll()
    {
        if (busy_) return;  // an action that waits lets this timer fire inside it
        QWidget* window = QApplication::activePopupWidget();
        if (window == nullptr) window = QApplication::activeModalWidget();
        if (window == nullptr || window == last_.data() || !window->isVisible()) return;
        last_ = window;
        busy_ = true;
        handle(window);
        busy_ = false;
    }

    void handle(QWidget* window)
    {
        CloseWhenDone closeWhenDone(window, leftOpen);
        Seen record{window->windowTitle(), window->property("text").toString(), QMessageBox::NoIcon,
                    window->geometry()};
        if (auto* box = qobject_cast<QMessageBox*>(window)) record.icon = box->icon();
        seen.push_back(record);
        if (actions_.empty()) {
            ++unscripted;
            closeNow(window);
            return;
        }
        Action action = std::move(actions_.front());
        actions_.pop_front();
        // Keys then reach the focused control, as they would for a user. Pop-up menus take the
        // keys without becoming the active window.
        if (window->windowType() != Qt::Popup && !QTest::qWaitForWindowActive(window))
            QFAIL("the dialog never became the active window");
        action(window);
    }

    QTimer timer_;
    QPointer<QWidget> last_;
    std::deque<Action> actions_;
    bool busy_ = false;
};
