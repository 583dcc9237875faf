#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include "window/run/run_window.h"

class QPushButton;

/// The modal yes/no question: title "Bestätigung", question-mark icon, "&Ja" (default) and
/// "&Nein". J and N press their buttons, Escape presses Nein, and closing the window gives
/// no answer at all.
class ConfirmationDialog : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
public:
    explicit ConfirmationDialog(const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    quendrix::Answer answer() const { return answer_; }
    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void answerWith(quendrix::Answer answer);

    QString text_;
    QPushButton* yes_;
    QPushButton* no_;
    quendrix::Answer answer_ = quendrix::Answer::None;
};

/// A message box that places itself in the middle of the screen.
class CenteredMessageBox : public QMessageBox {
    Q_OBJECT
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override;
};

quendrix::Answer askConfirmation(QWidget* parent, const QString& text);

/// Information message: the application's title, no icon, the text and "OK".
void showInformation(QWidget* parent, const QString& text);

/// The error box: the application's title, the stop icon, one OK, the text with its full stop.
void showErrorBox(QWidget* parent, const QString& message);

/// The executable's file name without its folder, cut before its first ".", every character
/// after the first in lower case ("C:/Prog/SUCHE.EXE" gives "Suche").
QString applicationTitle(const QString& executablePath);

/// applicationTitle() of the running program.
QString applicationTitle();
