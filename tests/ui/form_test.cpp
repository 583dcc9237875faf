/*
 * Drives the main form with simulated mouse clicks and key presses and checks what its widgets
 * then show. Qt Test calls init() before and cleanup() after each test function and data row, so
 * each starts from a new, visible form, while the program state and the shutdown stub live as long
 * as the test object. A function ending in _data fills the table for the function it is named
 * after, which fetches its row by the same column names. Button1 is only focused, not pressed, so
 * a shutdown request counts as a failure.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "ui/form1.h"

namespace {

// QFAIL marks the running test as failed but returns only from this method, so the calling code
// carries on.
class NoShutdown : public quendrix::ShutdownService {
public:
    void requestShutdown() override { QFAIL("no shutdown expected"); }
};

}  // namespace

class FormTest : public QObject {
    Q_OBJECT

private:
    // The state and the stub are declared before the form built with them; members are destroyed
    // in reverse order, so both outlive it.
    quendrix::ProgramState program;
    NoShutdown shutdown;
    std::unique_ptr<TForm1> form;

    // Clicks the centre of the arrow, which is where mouseClick() aims by default. A direction
    // other than '+' means the down arrow.
    void click(UpDown* upDown, char direction)
    {
        QTest::mouseClick(direction == '+' ? upDown->upArrow() : upDown->downArrow(), Qt::LeftButton);
    }

private slots:
    void init()
    {
        form = std::make_unique<TForm1>(program, shutdown);
        form->show();
        // Showing and activating a window takes effect only while events are processed. Without
        // this wait the focus checks and key events could come too early.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    // Without the reset, init() would build the next form while the old one still exists, because
    // the assignment releases the old form only after the new one is made.
    void cleanup() { form.reset(); }

    void startsWithBothCountsAtThreeAndTheStartNumberHidden()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Quendrix by Tamrelo, Morvenhag   -   Version 3.0"));
        QCOMPARE(form->objectName(), QStringLiteral("Form1"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("3"));
        QCOMPARE(form->Edit2->text(), QStringLiteral("3"));
        QCOMPARE(form->Button1->text(), QStringLiteral("Zahlen von 3 bis 3 Stellen heraussuchen"));
        QVERIFY(!form->CheckBox1->isChecked());
        QCOMPARE(form->CheckBox1->text(), QStringLiteral("Startzahl eingeben"));
        // isVisible() is also false for a child of a hidden window, so this check means something
        // only because init() has shown the form.
        QVERIFY(!form->Label1->isVisible());
        QVERIFY(!form->Edit3->isVisible());
        QCOMPARE(form->Edit3->text(), QString());
        QCOMPARE(form->ListBox1->count(), 0);
        QCOMPARE(form->Label1->text(), QStringLiteral("Start-Zahl:"));
        for (QLabel* label : {form->StaticText1, form->StaticText2}) QCOMPARE(label->text(), QStringLiteral("Stellen"));
        QCOMPARE(form->StaticText3->text(), QStringLiteral("von"));
        QCOMPARE(form->StaticText4->text(), QStringLiteral("bis"));
        // pixelSize() returns -1 for a font sized in points, so both fonts must be set in pixels.
        QCOMPARE(form->Edit1->font().pixelSize(), 19);
        QCOMPARE(form->Button1->font().pixelSize(), 11);
        // Focus arrives through the event loop, so the comparison is retried until it holds or
        // times out.
        QTRY_COMPARE(QApplication::focusWidget(), form->Button1);
        QCOMPARE(form->UpDown1->associate(), form->Edit1);
        QCOMPARE(form->UpDown2->associate(), form->Edit2);
    }

    void placesEveryControlAtItsPosition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("isCaption");  // captions keep their place but may widen to fit their text
        const std::tuple<const char*, QRect, bool> controls[] = {
            {"Button1", {160, 56, 353, 33}, false},    {"UpDown1", {81, 24, 24, 32}, false},
            {"Edit1", {40, 24, 41, 32}, false},        {"UpDown2", {81, 80, 24, 32}, false},
            {"Edit2", {40, 80, 41, 32}, false},        {"ListBox1", {528, 16, 121, 233}, false},
            {"Edit3", {48, 176, 121, 21}, false},      {"StaticText1", {112, 32, 36, 17}, true},
            {"StaticText2", {112, 88, 36, 17}, true},  {"StaticText3", {16, 32, 22, 17}, true},
            {"StaticText4", {16, 88, 17, 17}, true},   {"CheckBox1", {8, 144, 113, 17}, true},
            {"Label1", {48, 160, 49, 13}, true},
        };
        for (const auto& [name, geometry, isCaption] : controls)
            QTest::newRow(name) << QString::fromLatin1(name) << geometry << isCaption;
    }
    void placesEveryControlAtItsPosition()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(bool, isCaption);
        // The lookup goes by object name, so a control must carry the name listed in its row as
        // its objectName.
        auto* control = form->findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        QCOMPARE(control->pos(), geometry.topLeft());
        QCOMPARE(control->height(), geometry.height());
        if (isCaption) {
            QVERIFY(control->width() >= geometry.width());
            // A widened caption must end left of Button1 or lie wholly below it. Button1 covers y
            // 56 to 88, so StaticText2 at y 88 is not below it and must end before x 160; at its
            // listed width it ends at 147. CheckBox1 at y 144 may grow freely.
            QVERIFY(control->geometry().right() < form->Button1->x() || control->y() > form->Button1->geometry().bottom());
        } else {
            QCOMPARE(control->width(), geometry.width());
        }
    }

    // Seven Tab presses make one full round: the first wraps from Button1 to UpDown1 and the last
    // returns to Button1. The next key goes to the widget that has focus, so the wait after a
    // press must succeed before another is sent.
    void tabsThroughTheControlsInOrder()
    {
        const QList<QWidget*> order = {form->UpDown1, form->Edit1, form->UpDown2, form->Edit2, form->ListBox1, form->CheckBox1, form->Button1};
        QTRY_COMPARE(QApplication::focusWidget(), form->Button1);
        for (QWidget* expected : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), expected);
        }
    }

    // The arrow just used decides which count gives way. Raising the lower count past the upper
    // leaves it at the upper, while lowering the upper count below the lower drags the lower down.
    // In "upper down takes lower" the counts go from 3 and 7 to 6 and 7, then 6 and 6, then 5 and
    // 5. Twenty clicks from 3 would reach 23 but stop at 19.
    void arrowsKeepTheLowerCountAtOrBelowTheUpper_data()
    {
        QTest::addColumn<QString>("clicks");  // pairs of L or U and + or -
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("caption");
        QTest::newRow("lower up snaps back") << "L+" << "3" << "3" << "Zahlen von 3 bis 3 Stellen heraussuchen";
        QTest::newRow("upper to 7") << "U+U+U+U+" << "3" << "7" << "Zahlen von 3 bis 7 Stellen heraussuchen";
        QTest::newRow("then lower to 5") << "U+U+U+U+L+L+" << "5" << "7" << "Zahlen von 5 bis 7 Stellen heraussuchen";
        QTest::newRow("upper down takes lower") << "U+U+U+U+L+L+L+U-U-" << "5" << "5" << "Zahlen von 5 bis 5 Stellen heraussuchen";
        QTest::newRow("lower up again after a clamp") << "U+L+L+L+" << "4" << "4" << "Zahlen von 4 bis 4 Stellen heraussuchen";
        QTest::newRow("no wrap below 3") << "U+U+L-L-" << "3" << "5" << "Zahlen von 3 bis 5 Stellen heraussuchen";
        QTest::newRow("no wrap above 19") << QString("U+").repeated(20) << "3" << "19" << "Zahlen von 3 bis 19 Stellen heraussuchen";
    }
    void arrowsKeepTheLowerCountAtOrBelowTheUpper()
    {
        QFETCH(QString, clicks);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        QFETCH(QString, caption);
        // Reads two characters at a time; the bound i + 1 keeps a lone last character from being
        // read as half a pair.
        for (int i = 0; i + 1 < clicks.size(); i += 2)
            click(clicks[i] == 'L' ? form->UpDown1 : form->UpDown2, clicks[i + 1].toLatin1());
        QCOMPARE(form->Edit1->text(), lower);
        QCOMPARE(form->Edit2->text(), upper);
        QCOMPARE(form->Button1->text(), caption);
    }

    // Two Up keys raise the upper count to 5 and one raises the lower to 4. Two Down keys then
    // bring the upper to 3 and pull the lower along, as the arrow buttons do.
    void arrowKeysInAFieldWorkLikeTheArrows()
    {
        form->Edit2->setFocus();
        QTest::keyClick(form->Edit2, Qt::Key_Up);
        QTest::keyClick(form->Edit2, Qt::Key_Up);
        QCOMPARE(form->Edit2->text(), QStringLiteral("5"));
        QTest::keyClick(form->Edit1, Qt::Key_Up);
        QCOMPARE(form->Edit1->text(), QStringLiteral("4"));
        QTest::keyClick(form->Edit2, Qt::Key_Down);
        QTest::keyClick(form->Edit2, Qt::Key_Down);
        QCOMPARE(form->Edit1->text(), QStringLiteral("3"));
        QCOMPARE(form->Button1->text(), QStringLiteral("Zahlen von 3 bis 3 Stellen heraussuchen"));
    }

    void typedCountsAreReadBackButRunNoHandler_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("position");
        QTest::newRow("in range") << "12" << 12;
        QTest::newRow("above") << "25" << 19;
        QTest::newRow("below") << "1" << 3;
        QTest::newRow("no number") << "zw" << 3;
        QTest::newRow("blanks") << " 7 " << 7;
    }
    void typedCountsAreReadBackButRunNoHandler()
    {
        QFETCH(QString, typed);
        QFETCH(int, position);
        // With the text selected, the first typed character replaces the "3" instead of joining
        // it.
        form->Edit2->selectAll();
        QTest::keyClicks(form->Edit2, typed);
        // Typing leaves the caption at its old counts; only the position follows the text. Out of
        // range text is brought to the nearer limit, so "25" gives 19 and "1" gives 3, and text
        // without a number gives 3.
        QCOMPARE(form->Button1->text(), QStringLiteral("Zahlen von 3 bis 3 Stellen heraussuchen"));
        QCOMPARE(form->UpDown2->position(), position);
        // By now the field shows the position and not the typed characters, so " 7 " has become
        // "7".
        QCOMPARE(form->Edit2->text(), QString::number(position));
    }

    void theCheckBoxShowsAndHidesTheStartNumber()
    {
        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
        QVERIFY(form->CheckBox1->isChecked());
        QVERIFY(form->Label1->isVisible());
        QVERIFY(form->Edit3->isVisible());
        QCOMPARE(form->Edit3->text(), QString());
        QTest::keyClicks(form->Edit3, "1234");

        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
        QVERIFY(!form->Label1->isVisible());
        QVERIFY(!form->Edit3->isVisible());

        // The space key toggles the focused box as a click does. The typed number must survive
        // being hidden, since unchecking hides the field without emptying it.
        QTest::keyClick(form->CheckBox1, Qt::Key_Space);
        QVERIFY(form->Edit3->isVisible());
        QCOMPARE(form->Edit3->text(), QStringLiteral("1234"));
    }
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(FormTest)
#include "form_test.moc"
