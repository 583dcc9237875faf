#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

/// Handles the modal dialogs that open while a test runs: each new dialog gets the next
/// scripted action, and its title, text and icon are recorded. A dialog without an action
/// is closed, so a test fails instead of hanging.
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
    int unscripted = 0;
    bool allActionsUsed() const { return actions_.empty(); }

private:
    void poll()
    {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog == last_.data() || !dialog->isVisible()) return;
        last_ = dialog;
        Seen record{dialog->windowTitle(), dialog->property("text").toString(), QMessageBox::NoIcon, dialog->geometry()};
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) record.icon = box->icon();
        seen.push_back(record);
        if (actions_.empty()) {
            ++unscripted;
            dialog->close();
            return;
        }
        Action action = std::move(actions_.front());
        actions_.pop_front();
        action(dialog);
    }

    QTimer timer_;
    QPointer<QWidget> last_;
    std::deque<Action> actions_;
};
