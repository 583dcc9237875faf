#include "window/ui/form1.h"

#include <filesystem>
#include <utility>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include "window/ui/dialogs.h"

namespace {

/// The window was laid out for MS Sans Serif 8 pt at 96 dpi (11 pixels high). Liberation Sans,
/// which our scripts install, has Arial's widths and keeps the captions within their places.
QFont windowFont(int pixelHeight)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

template <typename Control>
Control* place(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

/// Widens a control whose caption does not fit, as the captions size themselves to their text
/// where the font is wider than the one the layout was drawn for.
void fitCaption(QWidget* control)
{
    control->ensurePolished();
    if (control->sizeHint().width() > control->width()) control->resize(control->sizeHint().width(), control->height());
}

QLabel* staticText(QWidget* parent, const char* name, const QString& caption, int left, int top, int width, int height)
{
    auto* label = place<QLabel>(parent, name, left, top, width, height);
    label->setText(caption);
    fitCaption(label);
    return label;
}

QLineEdit* digitField(QWidget* parent, const char* name, int left, int top)
{
    auto* field = place<QLineEdit>(parent, name, left, top, 41, 32);
    field->setFont(windowFont(19));
    return field;
}

UpDown* spinControl(QWidget* parent, const char* name, QLineEdit* field, int left, int top)
{
    auto* upDown = place<UpDown>(parent, name, left, top, 24, 32);
    upDown->setMin(3);
    upDown->setMax(19);
    upDown->setWrap(false);
    upDown->setPosition(3);
    upDown->setAssociate(field);
    return upDown;
}

/// The user's decimal separator in UTF-8, whatever character it is (U+066B in Arabic).
std::string decimalSeparator() { return QLocale().decimalPoint().toStdString(); }

}  // namespace

TForm1::TForm1(quendrix::ProgramState& program, quendrix::ShutdownService& shutdown, QWidget* parent)
    : QWidget(parent), program_(program), shutdown_(shutdown)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quendrix by Tamrelo, Morvenhag   -   Version 3.0"));
    setFont(windowFont(11));
    // Outer size 692 x 302 at (192, 113) with an ordinary frame. The laid-out size is also the
    // smallest: narrower, the button and the list would be cut off.
    move(192, 113);
    resize(684, 275);
    setMinimumSize(size());

    Button1 = place<QPushButton>(this, "Button1", 160, 56, 353, 33);
    Button1->setText(QStringLiteral("Zahlen von 3 bis 3 Stellen heraussuchen"));
    Edit1 = digitField(this, "Edit1", 40, 24);
    UpDown1 = spinControl(this, "UpDown1", Edit1, 81, 24);
    StaticText1 = staticText(this, "StaticText1", QStringLiteral("Stellen"), 112, 32, 36, 17);
    Edit2 = digitField(this, "Edit2", 40, 80);
    UpDown2 = spinControl(this, "UpDown2", Edit2, 81, 80);
    StaticText2 = staticText(this, "StaticText2", QStringLiteral("Stellen"), 112, 88, 36, 17);
    StaticText3 = staticText(this, "StaticText3", QStringLiteral("von"), 16, 32, 22, 17);
    StaticText4 = staticText(this, "StaticText4", QStringLiteral("bis"), 16, 88, 17, 17);
    ListBox1 = place<ResultList>(this, "ListBox1", 528, 16, 121, 233);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setSortingEnabled(false);
    Edit3 = place<QLineEdit>(this, "Edit3", 48, 176, 121, 21);
    Edit3->hide();
    CheckBox1 = place<QCheckBox>(this, "CheckBox1", 8, 144, 113, 17);
    CheckBox1->setText(QStringLiteral("Startzahl eingeben"));
    fitCaption(CheckBox1);
    Label1 = staticText(this, "Label1", QStringLiteral("Start-Zahl:"), 48, 160, 49, 13);
    Label1->hide();

    // Names for screen readers: each field after its caption, the list after what it holds.
    for (auto [control, name] : {std::pair<QWidget*, const char*>{UpDown1, "von"},
                                 {Edit1, "von"},
                                 {UpDown2, "bis"},
                                 {Edit2, "bis"},
                                 {Edit3, "Start-Zahl:"},
                                 {ListBox1, "Narziss-Zahlen"}})
        control->setAccessibleName(QString::fromUtf8(name));

    QWidget* tabOrder[] = {Button1, UpDown1, Edit1, UpDown2, Edit2, ListBox1, Edit3, CheckBox1};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
    Button1->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(UpDown1, &UpDown::click, this, &TForm1::UpDown1Click);
    connect(UpDown2, &UpDown::click, this, &TForm1::UpDown1Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);

    FormCreate();
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused search button, as the space bar does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && focusWidget() == Button1)
        Button1->click();
    else
        QWidget::keyPressEvent(event);
}

void TForm1::FormCreate()
{
    // Started from a directory that no longer exists, the window still opens: the start
    // directory stays empty, and a saving run ends with the error box.
    std::error_code error;
    program_.StartDir = std::filesystem::current_path(error);
}

void TForm1::Button1Click()
{
    const quendrix::SearchInputs inputs{static_cast<quendrix::DigitCount>(UpDown1->position()),
                                        static_cast<quendrix::DigitCount>(UpDown2->position()), CheckBox1->isChecked(),
                                        Edit3->text().toStdString()};
    try {
        quendrix::runButtonPress(inputs, program_, *this, shutdown_, decimalSeparator());
    } catch (const quendrix::RunError& error) {
        showErrorBox(this, QString::fromStdString(error.text()));  // the typed text may hold a NUL
    } catch (const std::exception& error) {
        showErrorBox(this, QString::fromStdString(error.what()));
    }
}

void TForm1::UpDown1Click(UpDown* /*Sender*/, UpDown::Button /*Button*/)
{
    const int upper = UpDown2->position();
    if (UpDown1->position() >= upper) {
        UpDown1->setPosition(upper);
        Edit1->setText(QString::number(upper));
    }
    Button1->setText(
        QStringLiteral("Zahlen von %1 bis %2 Stellen heraussuchen").arg(UpDown1->position()).arg(UpDown2->position()));
}

void TForm1::CheckBox1Click()
{
    Label1->setVisible(CheckBox1->isChecked());
    Edit3->setVisible(CheckBox1->isChecked());
}

quendrix::Answer TForm1::ask(const std::string& question)
{
    return askConfirmation(this, QString::fromStdString(question));
}

void TForm1::inform(const std::string& message) { showInformation(this, QString::fromStdString(message)); }

void TForm1::clearList() { ListBox1->clear(); }

void TForm1::appendToList(const std::string& line) { ListBox1->addItem(QString::fromStdString(line)); }
