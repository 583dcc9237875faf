/*
 * Joins the controls of the window with the search run they start. A button press collects the
 * control values and hands the window itself to the run, whose questions, messages and list lines
 * come back through the overrides.
 */
#pragma once

#include <QWidget>

#include "window/run/button_run.h"
#include "window/run/run_window.h"
#include "window/ui/result_list.h"
#include "window/ui/updown.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The program's one window. It also serves the search run as its window: questions,
/// messages and the result list.
class TForm1 : public QWidget, public quendrix::RunWindow {
    Q_OBJECT
public:
    TForm1(quendrix::ProgramState& program, quendrix::ShutdownService& shutdown, QWidget* parent = nullptr);

    // The controls are child widgets, so Qt deletes them together with the window.
    QPushButton* Button1;
    UpDown* UpDown1;
    QLabel* StaticText1;
    QLineEdit* Edit1;
    UpDown* UpDown2;
    QLabel* StaticText2;
    QLineEdit* Edit2;
    QLabel* StaticText3;
    QLabel* StaticText4;
    ResultList* ListBox1;
    QLineEdit* Edit3;
    QCheckBox* CheckBox1;
    QLabel* Label1;

    void FormCreate();
    void Button1Click();
    // Serves both arrow pairs and lowers the first position to the second when it would exceed it.
    void UpDown1Click(UpDown* Sender, UpDown::Button Button);
    void CheckBox1Click();

    quendrix::Answer ask(const std::string& question) override;
    void inform(const std::string& message) override;
    void clearList() override;
    void appendToList(const std::string& line) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Both references are borrowed and must outlive the window.
    quendrix::ProgramState& program_;
    quendrix::ShutdownService& shutdown_;
};
