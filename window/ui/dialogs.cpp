/*
 * Builds the modal question and message boxes and runs each as a local object until the user ends
 * it. In the question, the keys J, N and Escape click a button, the click records the answer and
 * closes the dialog, and askConfirmation then reads that answer. The information and error boxes
 * share one helper and differ in icon and text preparation.
 */
#include "window/ui/dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "window/run/error_text.h"

namespace {

// Needs the widget's final size, so it is called from the show events. The available area leaves
// out task bars. With an area of 1920 x 1040 at the origin and a widget of 400 x 200, the centres
// (959, 519) and (199, 99) give the position (760, 420). Without a screen the widget stays where
// it is.
void moveToScreenCentre(QWidget& widget)
{
    if (const QScreen* screen = widget.screen())
        widget.move(screen->availableGeometry().center() - widget.rect().center());
}

}  // namespace

ConfirmationDialog::ConfirmationDialog(const QString& text, QWidget* parent)
    : QDialog(parent),
      text_(text),
      yes_(new QPushButton(QStringLiteral("&Ja"), this)),
      no_(new QPushButton(QStringLiteral("&Nein"), this))
{
    setWindowTitle(QStringLiteral("Bestätigung"));
    setModal(true);

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize, iconSize));
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);  // typed text shows as typed, never as markup
    // With wrapping on, the layout could choose a narrow column even for a short question. The
    // minimum width prevents this: a text 200 pixels wide gets 204, and a very long one stops at
    // 480 and wraps.
    label->setWordWrap(true);
    // Wrap only long questions, as a message box does.
    label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(text) + 4, 480));
    label->setTextInteractionFlags(Qt::NoTextInteraction);

    auto* message = new QHBoxLayout;
    message->addWidget(icon, 0, Qt::AlignTop);
    message->addWidget(label, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes_);
    buttons->addWidget(no_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(message);
    layout->addLayout(buttons);
    // Ties the window to the size its contents ask for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    yes_->setDefault(true);
    yes_->setFocus();
    connect(yes_, &QPushButton::clicked, this, [this] { answerWith(quendrix::Answer::Yes); });
    connect(no_, &QPushButton::clicked, this, [this] { answerWith(quendrix::Answer::No); });
}

void ConfirmationDialog::answerWith(quendrix::Answer answer)
{
    // Stored before done() ends the event loop. Closing the window does not pass through here, so
    // the answer stays None; the dialog's result code could not tell that from No, as both are
    // Rejected.
    answer_ = answer;
    done(answer == quendrix::Answer::Yes ? Accepted : Rejected);
}

void ConfirmationDialog::keyPressEvent(QKeyEvent* event)
{
    // Shift is left out of this test, so a capital J or N still answers.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_J:
        yes_->click();
        break;
    case Qt::Key_N:
    // Escape is caught here because QDialog would reject the dialog without recording No.
    case Qt::Key_Escape:
        no_->click();
        break;
    default:
        QDialog::keyPressEvent(event);
    }
}

void ConfirmationDialog::showEvent(QShowEvent* event)
{
    // The base class places the dialog itself while handling this event, so the centring has to
    // come afterwards.
    QDialog::showEvent(event);
    moveToScreenCentre(*this);
}

void CenteredMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    moveToScreenCentre(*this);
}

quendrix::Answer askConfirmation(QWidget* parent, const QString& text)
{
    ConfirmationDialog dialog(text, parent);
    dialog.exec();
    return dialog.answer();
}

namespace {

/// A box with the application's title and one OK, which Enter and Escape press.
void showOkBox(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    CenteredMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);  // typed text shows as typed, never as markup
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

}  // namespace

void showInformation(QWidget* parent, const QString& text) { showOkBox(parent, QMessageBox::NoIcon, text); }

void showErrorBox(QWidget* parent, const QString& message)
{
    showOkBox(parent, QMessageBox::Critical, QString::fromStdString(quendrix::errorBoxText(message.toStdString())));
}

QString applicationTitle(const QString& executablePath)
{
    // Only the part before the first dot counts: "myTool.v2.exe" gives "mytool". The first
    // character keeps its case, and a name that starts with a dot gives an empty title.
    const QString stem = QFileInfo(executablePath).fileName().section(QLatin1Char('.'), 0, 0);
    return stem.left(1) + stem.mid(1).toLower();
}

QString applicationTitle() { return applicationTitle(QCoreApplication::applicationFilePath()); }
