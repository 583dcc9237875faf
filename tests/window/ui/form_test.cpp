/*
 * Checks the window without running a search: its start state and layout, the two digit counts
 * with their arrows, the list, the context menus, the tab order and what screen readers are told.
 * Each test gets a new window from init, acts on it with simulated mouse and key events and reads
 * the controls back. Context menus go through the same DialogDriver as dialogs, so their actions
 * are queued before the right click. The German texts depend on the translations that initTestCase
 * installs before the first window is built.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "dialog_driver.h"
#include "window/ui/form1.h"
#include "window/ui/qt_translations.h"

namespace {

// No test here presses Button1, so any request for a shutdown is a failure.
class NoShutdown : public quendrix::ShutdownService {
public:
    void requestShutdown() override { QFAIL("no shutdown expected"); }
};

/// The texts of a menu's entries without their shortcut keys.
QStringList entries(const QMenu* menu)
{
    // Entries may carry their keys behind a tab, which is cut off; the & of a mnemonic stays, so
    // expected texts must contain it.
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

// Returns null when no entry has this text; the & of a mnemonic counts as part of it.
QAction* entry(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text().section(QLatin1Char('\t'), 0, 0) == text) return action;
    return nullptr;
}

/// The keys a menu entry shows: written after a tab in its text, or as its shortcut.
QString shownKeys(const QAction* action)
{
    // Both forms have to be read, since a menu may write the keys into the text or leave them to
    // the shortcut. NativeText gives the translated key names, such as Strg for Ctrl.
    const QString written = action->text().section(QLatin1Char('\t'), 1);
    return written.isEmpty() ? action->shortcut().toString(QKeySequence::NativeText) : written;
}

/// Right-clicks a control as the mouse would, which opens its context menu.
void rightClick(QWidget* control, QPoint at)
{
    // Sent directly instead of posted, so the control has handled the event when this returns. The
    // event needs the point twice, relative to the control and to the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, control->mapToGlobal(at));
    QApplication::sendEvent(control, &event);
}

}  // namespace

// The program state is shared by all tests, while init and cleanup replace the window and the
// driver around each test and each data row.
class FormTest : public QObject {
    Q_OBJECT

private:
    quendrix::ProgramState program;
    NoShutdown shutdown;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<DialogDriver> menus;

    // Any direction other than '+' counts as down.
    void click(UpDown* upDown, char direction)
    {
        QTest::mouseClick(direction == '+' ? upDown->upArrow() : upDown->downArrow(), Qt::LeftButton);
    }

    // Fills the list through the window's own method, which spares the tests a run with its
    // dialogs.
    void fillList(const QStringList& lines)
    {
        for (const QString& line : lines) form->appendToList(line.toStdString());
    }

    // visualItemRect gives viewport coordinates, and a list receives its mouse events there, so
    // the click must go to the viewport and not to the list itself.
    void clickLine(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect line = form->ListBox1->visualItemRect(form->ListBox1->item(row));
        QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, modifiers, line.center());
    }

private slots:
    // Runs once before the first init, so all windows are built with the translations in place.
    void initTestCase() { QVERIFY(installQtGermanTranslations(*qApp)); }

    void init()
    {
        form = std::make_unique<TForm1>(program, shutdown);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        menus = std::make_unique<DialogDriver>();
    }
    void cleanup()
    {
        // Read before the driver is destroyed and checked after the window is gone, because a
        // failed check returns at once and would skip the teardown.
        const bool allActionsUsed = menus->allActionsUsed();
        const int unscripted = menus->unscripted;
        const int leftOpen = menus->leftOpen;
        menus.reset();
        form.reset();
        QVERIFY(allActionsUsed);
        QCOMPARE(unscripted, 0);
        QCOMPARE(leftOpen, 0);
    }

    void startsWithBothCountsAtThreeAndTheStartNumberHidden()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Quendrix by Tamrelo, Morvenhag   -   Version 3.0"));
        QCOMPARE(form->objectName(), QStringLiteral("Form1"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("3"));
        QCOMPARE(form->Edit2->text(), QStringLiteral("3"));
        QCOMPARE(form->Button1->text(), QStringLiteral("Zahlen von 3 bis 3 Stellen heraussuchen"));
        QVERIFY(!form->CheckBox1->isChecked());
        QCOMPARE(form->CheckBox1->text(), QStringLiteral("Startzahl eingeben"));
        // isVisible is true only when the control and its parents are shown. The window is shown
        // by now, so false means that the control itself is hidden.
        QVERIFY(!form->Label1->isVisible());
        QVERIFY(!form->Edit3->isVisible());
        QCOMPARE(form->Edit3->text(), QString());
        QCOMPARE(form->ListBox1->count(), 0);
        QCOMPARE(form->Label1->text(), QStringLiteral("Start-Zahl:"));
        for (QLabel* label : {form->StaticText1, form->StaticText2}) QCOMPARE(label->text(), QStringLiteral("Stellen"));
        QCOMPARE(form->StaticText3->text(), QStringLiteral("von"));
        QCOMPARE(form->StaticText4->text(), QStringLiteral("bis"));
        // Liberation Sans stands in for MS Sans Serif: 8 pt at 96 dpi is 11 pixels.
        QCOMPARE(QFontInfo(form->Edit1->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(QFontInfo(form->Edit1->font()).pixelSize(), 19);
        QCOMPARE(QFontInfo(form->Button1->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(QFontInfo(form->Button1->font()).pixelSize(), 11);
        // Waits, because the focus may arrive later than the activation of the window.
        QTRY_COMPARE(QApplication::focusWidget(), form->Button1);
        // Each pair of arrows belongs to the field on its left; reading or stepping the arrows
        // works on that field.
        QCOMPARE(form->UpDown1->associate(), form->Edit1);
        QCOMPARE(form->UpDown2->associate(), form->Edit2);
    }

    void placesEveryControlAtItsPosition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("isCaption");  // captions keep their place but may widen to fit their text
        const std::tuple<const char*, QRect, bool> controls[] = {
            {"Button1", {160, 56, 353, 33}, false},   {"UpDown1", {81, 24, 24, 32}, false},
            {"Edit1", {40, 24, 41, 32}, false},       {"UpDown2", {81, 80, 24, 32}, false},
            {"Edit2", {40, 80, 41, 32}, false},       {"ListBox1", {528, 16, 121, 233}, false},
            {"Edit3", {48, 176, 121, 21}, false},     {"StaticText1", {112, 32, 36, 17}, true},
            {"StaticText2", {112, 88, 36, 17}, true}, {"StaticText3", {16, 32, 22, 17}, true},
            {"StaticText4", {16, 88, 17, 17}, true},  {"CheckBox1", {8, 144, 113, 17}, true},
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
        auto* control = form->findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        // The position and height must match exactly for all controls; only the width of a caption
        // has some room.
        QCOMPARE(control->pos(), geometry.topLeft());
        QCOMPARE(control->height(), geometry.height());
        if (isCaption) {
            QVERIFY(control->width() >= geometry.width());
            // A wider caption must not run into Button1, which spans y 56 to 88. StaticText1
            // starts at x 112 and may grow to 48 pixels before it reaches the button at x 160.
            // StaticText2 starts at y 88, still level with the button's last row, so it is held to
            // the same limit, while CheckBox1 and Label1 lie below.
            QVERIFY(control->geometry().right() < form->Button1->x() ||
                    control->y() > form->Button1->geometry().bottom());
        } else {
            QCOMPARE(control->width(), geometry.width());
        }
    }

    void tabsThroughTheControlsInOrder()
    {
        // Button1 has the focus at the start and is last in the order, so the first Tab wraps
        // around to UpDown1. Edit3 is missing because it is hidden and takes no focus.
        const QList<QWidget*> order = {form->UpDown1,  form->Edit1,     form->UpDown2, form->Edit2,
                                       form->ListBox1, form->CheckBox1, form->Button1};
        QTRY_COMPARE(QApplication::focusWidget(), form->Button1);
        for (QWidget* expected : order) {
            // The key goes to whichever control has the focus, so each step builds on the one
            // before; a wrong stop fails at once.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), expected);
        }
    }

    // Each row starts from 3 and 3. The lower count gives way when it would pass the upper one,
    // but the upper count pulls the lower one down with it.
    void arrowsKeepTheLowerCountAtOrBelowTheUpper_data()
    {
        QTest::addColumn<QString>("clicks");  // pairs of L or U and + or -
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("caption");
        QTest::newRow("lower up snaps back") << "L+"
                                             << "3"
                                             << "3"
                                             << "Zahlen von 3 bis 3 Stellen heraussuchen";
        QTest::newRow("upper to 7") << "U+U+U+U+"
                                    << "3"
                                    << "7"
                                    << "Zahlen von 3 bis 7 Stellen heraussuchen";
        QTest::newRow("then lower to 5") << "U+U+U+U+L+L+"
                                         << "5"
                                         << "7"
                                         << "Zahlen von 5 bis 7 Stellen heraussuchen";
        // Four steps take the upper count to 7 and three take the lower to 6. The first step down
        // makes both 6, and the second, to 5, takes the lower count along.
        QTest::newRow("upper down takes lower") << "U+U+U+U+L+L+L+U-U-"
                                                << "5"
                                                << "5"
                                                << "Zahlen von 5 bis 5 Stellen heraussuchen";
        // The upper count is 4, so the second and third steps of the lower one have no effect.
        QTest::newRow("lower up again after a clamp") << "U+L+L+L+"
                                                      << "4"
                                                      << "4"
                                                      << "Zahlen von 4 bis 4 Stellen heraussuchen";
        QTest::newRow("no wrap below 3") << "U+U+L-L-"
                                         << "3"
                                         << "5"
                                         << "Zahlen von 3 bis 5 Stellen heraussuchen";
        // Sixteen clicks reach 19 from 3; the remaining four must neither go further nor start
        // again at 3.
        QTest::newRow("no wrap above 19") << QString("U+").repeated(20) << "3"
                                          << "19"
                                          << "Zahlen von 3 bis 19 Stellen heraussuchen";
    }
    void arrowsKeepTheLowerCountAtOrBelowTheUpper()
    {
        QFETCH(QString, clicks);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        QFETCH(QString, caption);
        // Reads the clicks in pairs: "U+L-" is one step up for the upper count and one step down
        // for the lower.
        for (int i = 0; i + 1 < clicks.size(); i += 2)
            click(clicks[i] == 'L' ? form->UpDown1 : form->UpDown2, clicks[i + 1].toLatin1());
        QCOMPARE(form->Edit1->text(), lower);
        QCOMPARE(form->Edit2->text(), upper);
        QCOMPARE(form->Button1->text(), caption);
    }

    void arrowKeysInAFieldWorkLikeTheArrows()
    {
        form->Edit2->setFocus();
        QTest::keyClick(form->Edit2, Qt::Key_Up);
        QTest::keyClick(form->Edit2, Qt::Key_Up);
        QCOMPARE(form->Edit2->text(), QStringLiteral("5"));
        QTest::keyClick(form->Edit1, Qt::Key_Up);
        QCOMPARE(form->Edit1->text(), QStringLiteral("4"));
        // The upper count goes from 5 to 4 and then to 3. The second step passes below the lower
        // count of 4 and so takes it down to 3, as a click on the arrow would.
        QTest::keyClick(form->Edit2, Qt::Key_Down);
        QTest::keyClick(form->Edit2, Qt::Key_Down);
        QCOMPARE(form->Edit1->text(), QStringLiteral("3"));
        QCOMPARE(form->Button1->text(), QStringLiteral("Zahlen von 3 bis 3 Stellen heraussuchen"));
    }

    // A typed count is brought into range only when it is read: 25 becomes 19, 1 becomes 3 and
    // text without a number also becomes 3.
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
        form->Edit2->selectAll();
        QTest::keyClicks(form->Edit2, typed);
        QCOMPARE(form->Button1->text(), QStringLiteral("Zahlen von 3 bis 3 Stellen heraussuchen"));
        // Reading the position writes the corrected number back into the field, so this line has
        // to come before the check of the text. The caption was checked first and still shows the
        // old counts.
        QCOMPARE(form->UpDown2->position(), position);
        QCOMPARE(form->Edit2->text(), QString::number(position));
    }

    void contextMenusAreGerman_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QStringList>("menu");
        // The list is compared as a whole, so an entry that is added, missing or in another place
        // fails the test.
        const QStringList fieldMenu = {"&Rückgängig", "Wieder&herstellen", "&Ausschneiden",  "&Kopieren",
                                       "Einf&ügen",   "Löschen",           "Alles auswählen"};
        QTest::newRow("Edit1") << "Edit1" << fieldMenu;
        QTest::newRow("Edit3") << "Edit3" << fieldMenu;
        QTest::newRow("ListBox1") << "ListBox1" << QStringList{"&Kopieren", "Alles auswählen"};
    }
    void contextMenusAreGerman()
    {
        QFETCH(QString, control);
        QFETCH(QStringList, menu);
        QStringList shown;
        QString copyKeys;
        // The captured variables live in the test method, which does not return before the wait
        // below is over. They stay empty if the action fails early, and the comparisons at the end
        // then fail too.
        menus->then([&](QWidget* popup) {
            auto* opened = qobject_cast<QMenu*>(popup);
            QVERIFY(opened != nullptr);
            shown = entries(opened);
            if (QAction* copy = entry(opened, "&Kopieren")) copyKeys = shownKeys(copy);
            QTest::keyClick(opened, Qt::Key_Escape);
        });
        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);  // shows Edit3
        form->Edit1->setText(QStringLiteral("3"));           // something to copy in the fields
        auto* widget = form->findChild<QWidget*>(control);
        // A list receives context menu events at its viewport, a field at the field itself.
        QWidget* target = control == "ListBox1" ? form->ListBox1->viewport() : widget;
        rightClick(target, target->rect().center());
        QTRY_COMPARE(menus->seen.size(), std::size_t{1});  // a field's menu opens without waiting
        // The action has finished by now: it runs inside the event loop of the right click or of
        // the wait, and neither returns before it ends.
        QCOMPARE(shown, menu);
        QCOMPARE(copyKeys, QStringLiteral("Strg+C"));
    }

    void everyControlHasANameForScreenReaders_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        // The label beside a field names both the field and its arrows, so "von" appears three
        // times, with three roles.
        const std::tuple<const char*, QAccessible::Role, const char*> controls[] = {
            {"Button1", QAccessible::Button, "Zahlen von 3 bis 3 Stellen heraussuchen"},
            {"UpDown1", QAccessible::SpinBox, "von"},
            {"Edit1", QAccessible::EditableText, "von"},
            {"UpDown2", QAccessible::SpinBox, "bis"},
            {"Edit2", QAccessible::EditableText, "bis"},
            {"ListBox1", QAccessible::List, "Narziss-Zahlen"},
            {"Edit3", QAccessible::EditableText, "Start-Zahl:"},
            {"CheckBox1", QAccessible::CheckBox, "Startzahl eingeben"},
            {"StaticText1", QAccessible::StaticText, "Stellen"},
            {"StaticText3", QAccessible::StaticText, "von"},
            {"Label1", QAccessible::StaticText, "Start-Zahl:"},
        };
        for (const auto& [control, role, name] : controls)
            QTest::newRow(control) << QString::fromLatin1(control) << int(role) << QString::fromUtf8(name);
    }
    void everyControlHasANameForScreenReaders()
    {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        // The box is not ticked here, so Edit3 and Label1 are queried while hidden and must have
        // their names even then.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form->findChild<QWidget*>(control));
        QVERIFY(accessible != nullptr);
        QCOMPARE(int(accessible->role()), role);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        // Nothing inside a control is left unnamed (the spin controls' arrows).
        for (int i = 0; i < accessible->childCount(); ++i)
            QVERIFY(!accessible->child(i)->text(QAccessible::Name).isEmpty());
    }

    void aSpinControlShowsItsValueAndLimitsToScreenReaders()
    {
        // A screen reader gets its values through this interface, so the test uses it instead of
        // position().
        QAccessibleInterface* upper = QAccessible::queryAccessibleInterface(form->UpDown2);
        QAccessibleValueInterface* value = upper->valueInterface();
        QVERIFY(value != nullptr);
        QCOMPARE(value->currentValue().toInt(), 3);
        QCOMPARE(value->minimumValue().toInt(), 3);
        QCOMPARE(value->maximumValue().toInt(), 19);
        QCOMPARE(upper->text(QAccessible::Value), QStringLiteral("3"));

        click(form->UpDown2, '+');
        click(form->UpDown2, '+');
        QCOMPARE(value->currentValue().toInt(), 5);

        // The increase action steps like the arrow, handler included.
        upper->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
        // The changed caption shows that the handler ran and not just the field was changed.
        QCOMPARE(form->Edit2->text(), QStringLiteral("6"));
        QCOMPARE(form->Button1->text(), QStringLiteral("Zahlen von 3 bis 6 Stellen heraussuchen"));

        // Reading the value never rewrites a field the user is still typing in.
        form->Edit2->selectAll();
        QTest::keyClicks(form->Edit2, "1");
        QCOMPARE(value->currentValue().toInt(), 3);
        QCOMPARE(form->Edit2->text(), QStringLiteral("1"));
        // The field still holds "1", so the 2 makes 12. Had the earlier read written 3 into the
        // field, the 2 would not lead to 12.
        QTest::keyClicks(form->Edit2, "2");
        QCOMPARE(value->currentValue().toInt(), 12);
    }

    void aSpinControlShowsWhenItHasTheFocus()
    {
        QTRY_COMPARE(QApplication::focusWidget(), form->Button1);
        // Taken while Button1 has the focus. The image must change when the arrows get the focus
        // and be exactly the same again when they lose it.
        const QImage unfocused = form->UpDown1->grab().toImage();
        QTest::keyClick(form->Button1, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), form->UpDown1);
        QVERIFY(form->UpDown1->grab().toImage() != unfocused);
        QTest::keyClick(form->UpDown1, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), form->Edit1);
        QCOMPARE(form->UpDown1->grab().toImage(), unfocused);
    }

    // Rows count from 0, so "click 0, shift 2" selects the first three hits.
    void selectedHitsAreCopiedOnePerLine_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("copied");
        QTest::newRow("click, Shift+click") << "click 0, shift 2"
                                            << "153\n370\n371";
        // The selection is made from the bottom up, but the copy still follows the order of the
        // list.
        QTest::newRow("upwards") << "click 3, shift 1"
                                 << "370\n371\n407";
        QTest::newRow("Ctrl+click") << "click 0, ctrl 2, ctrl 3"
                                    << "153\n371\n407";
        QTest::newRow("Ctrl+A") << "Ctrl+A"
                                << "153\n370\n371\n407";
        QTest::newRow("one line") << "click 1"
                                  << "370";
    }
    void selectedHitsAreCopiedOnePerLine()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, copied);
        fillList({"153", "370", "371", "407"});
        // A known text in the clipboard keeps a copy that did nothing from passing with what an
        // earlier test left there.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        form->ListBox1->setFocus();
        if (gesture == "Ctrl+A") QTest::keyClick(form->ListBox1, Qt::Key_A, Qt::ControlModifier);
        // "Ctrl+A" has no blank and gives one part, so the loop skips it; it was already handled
        // above.
        for (const QString& step : gesture.split(", ")) {
            const QStringList parts = step.split(' ');
            if (parts.size() != 2) continue;
            const Qt::KeyboardModifiers modifiers = parts[0] == "shift"  ? Qt::ShiftModifier
                                                    : parts[0] == "ctrl" ? Qt::ControlModifier
                                                                         : Qt::NoModifier;
            clickLine(parts[1].toInt(), modifiers);
        }
        QTest::keyClick(form->ListBox1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    void theListsContextMenuCopiesAndSelectsAll()
    {
        fillList({"153", "370", "371", "407"});
        // Returns the action for the driver, with the text captured by value because it runs after
        // choose has returned. It clicks the entry where the menu draws it, and checks first that
        // it is enabled, since a click on a disabled entry chooses nothing.
        const auto choose = [](const QString& text) {
            return [text](QWidget* popup) {
                auto* menu = qobject_cast<QMenu*>(popup);
                QVERIFY(menu != nullptr);
                QAction* action = entry(menu, text);
                QVERIFY(action != nullptr);
                QVERIFY(action->isEnabled());
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            };
        };
        QWidget* viewport = form->ListBox1->viewport();

        // Without a selection there is nothing to copy.
        bool copyEnabled = true;
        menus->then([&](QWidget* popup) {
            copyEnabled = entry(qobject_cast<QMenu*>(popup), "&Kopieren")->isEnabled();
            QTest::keyClick(popup, Qt::Key_Escape);
        });
        // Unlike the menu of a field, this one holds the call until it closes, so the result can
        // be checked without waiting.
        rightClick(viewport, viewport->rect().center());
        QVERIFY(!copyEnabled);

        menus->then(choose("Alles auswählen"));
        rightClick(viewport, viewport->rect().center());
        QCOMPARE(form->ListBox1->selectedItems().size(), 4);

        // A plain click replaces the selection of all four lines, and the Shift click extends it
        // to rows 1 and 2. The right click then falls on a selected line and must leave both
        // selected.
        clickLine(1);
        clickLine(2, Qt::ShiftModifier);
        menus->then(choose("&Kopieren"));
        rightClick(viewport, form->ListBox1->visualItemRect(form->ListBox1->item(2)).center());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("370\n371"));
    }

    void theWindowIsNeverSmallerThanItsLayout()
    {
        form->resize(300, 180);
        // The window system may apply the new size later, so this waits. The size leaves room for
        // the list, which ends at x 649 and y 249.
        QTRY_COMPARE(form->size(), QSize(684, 275));
        QCOMPARE(form->windowHandle()->minimumSize(), QSize(684, 275));  // what the window manager is told
        // Only direct children are checked, because the geometry of a nested one, such as the
        // viewport of the list, is relative to its own parent. Hidden controls are included, so
        // Edit3 must fit too.
        for (const QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(form->rect().contains(control->geometry()), qPrintable(control->objectName()));
    }

    void theCheckBoxShowsAndHidesTheStartNumber()
    {
        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
        QVERIFY(form->CheckBox1->isChecked());
        QVERIFY(form->Label1->isVisible());
        QVERIFY(form->Edit3->isVisible());
        QCOMPARE(form->Edit3->text(), QString());
        // Typed so that the end of the test can show that hiding the field keeps its text.
        QTest::keyClicks(form->Edit3, "1234");

        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
        QVERIFY(!form->Label1->isVisible());
        QVERIFY(!form->Edit3->isVisible());

        // The second time the box is ticked with the space bar, which must have the same effect as
        // a click.
        QTest::keyClick(form->CheckBox1, Qt::Key_Space);
        QVERIFY(form->Edit3->isVisible());
        QCOMPARE(form->Edit3->text(), QStringLiteral("1234"));
    }
};

// Creates the application object before any test runs, which initTestCase relies on when it uses
// qApp.
QTEST_MAIN(FormTest)
#include "form_test.moc"
