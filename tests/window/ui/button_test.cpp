/*
 * Runs searches through the real window, with simulated clicks and keys, and checks the dialogs,
 * the list, the result file and the shutdown requests that follow. The dialogs are modal, so the
 * click on Button1 returns only when the last one has closed; each test therefore queues its
 * answers with dialogs->then before it clicks and looks at dialogs->seen afterwards. init builds a
 * new window that starts in an empty temporary directory. cleanup tears it down and fails the test
 * if an answer was left over, a dialog came unexpectedly or one had to be forced shut.
 */
#include <sys/stat.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "dialog_driver.h"
#include "support/german_texts.h"
#include "window/ui/dialogs.h"
#include "window/ui/form1.h"

namespace {

// Stands in for the real service, so a test can confirm a shutdown and count the requests.
class FakeShutdown : public quendrix::ShutdownService {
public:
    int requests = 0;
    void requestShutdown() override { ++requests; }
};

void press(QWidget* dialog, Qt::Key key) { QTest::keyClick(dialog, key); }
// The key is captured by value because the action runs later, when the dialog opens and this call
// has long returned.
DialogDriver::Action pressing(Qt::Key key)
{
    return [key](QWidget* dialog) { press(dialog, key); };
}
// Closes the dialog without pressing a button, which a question reports as Answer::None and not as
// No.
DialogDriver::Action closing()
{
    return [](QWidget* dialog) { dialog->close(); };
}

QStringList listLines(const QListWidget* list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

/// The label in a dialog that shows exactly this text, if any.
QLabel* labelShowing(QWidget* dialog, const QString& text)
{
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

// A file that cannot be opened gives no lines, just like an empty one, so a count of 0 also covers
// a file that was not written. The line end after the last line leaves an empty piece when
// splitting, which is dropped: "a\r\nb\r\n" counts as two lines.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

/// How long a check inside a dialog waits: a failing wait costs three times this.
constexpr int DialogWait = 2000;

const QString Confirmation = QStringLiteral("Bestätigung");
const QString SaveQuestion = QString::fromStdString(quendrix::testing::german::SaveQuestion);
const QString ShutdownQuestion = QString::fromStdString(quendrix::testing::german::ShutdownQuestion);

}  // namespace

// Qt Test uses one object for all tests and calls init and cleanup around each test function, and
// around each data row as well. The members therefore outlive a single test, and whatever must
// start fresh is reset in those two methods.
class RunTest : public QObject {
    Q_OBJECT

private:
    // Keeps its path for the whole program run; cleanup empties it between tests.
    QTemporaryDir workDir;
    QString savedDir;
    // Shared by all windows built here, so a setting changed in one test would reach the next if
    // init did not put it back.
    quendrix::ProgramState program;
    FakeShutdown shutdown;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<DialogDriver> dialogs;

    // Types the count as a user would: the selection makes the first character replace the old
    // text. Typing leaves the caption of Button1 as it was.
    void setCount(QLineEdit* field, const QString& count)
    {
        field->selectAll();
        QTest::keyClicks(field, count);
    }

private slots:
    void init()
    {
        QVERIFY(workDir.isValid());
        savedDir = QDir::currentPath();
        QDir::setCurrent(workDir.path());  // the window takes its start directory from here
        program.SaveResults = false;
        form = std::make_unique<TForm1>(program, shutdown);
        // Going back at once proves that the window remembers its start directory: a result file
        // in workDir cannot come from the current directory at the time of the run.
        QDir::setCurrent(savedDir);
        form->show();
        // The tests send keys and check the focus, which needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // A new driver starts with an empty queue and zero counters, so nothing is carried over
        // from the test before.
        dialogs = std::make_unique<DialogDriver>();
        shutdown.requests = 0;
    }
    void cleanup()
    {
        // The results are copied before the driver goes and checked at the very end. A failed
        // QVERIFY or QCOMPARE returns from the method, and the directory would then keep its files
        // for the next test.
        const bool allActionsUsed = dialogs->allActionsUsed();
        const int unscripted = dialogs->unscripted;
        const int leftOpen = dialogs->leftOpen;
        dialogs.reset();
        form.reset();
        // Comes before the directory is removed and also brings back a test that left the current
        // directory in a deleted one.
        QDir::setCurrent(savedDir);
        QDir(workDir.path()).removeRecursively();
        QDir().mkpath(workDir.path());
        QVERIFY(allActionsUsed);
        QCOMPARE(unscripted, 0);
        QCOMPARE(leftOpen, 0);
    }

    // The full course of a saved run: the question about saving, the question about the shutdown,
    // then the message with the count. Closing the shutdown question without an answer must not
    // request a shutdown.
    void aSavedRunListsWritesAndReports()
    {
        dialogs->then(pressing(Qt::Key_J));  // save: yes
        dialogs->then(closing());            // shutdown: no answer
        dialogs->then(pressing(Qt::Key_Return));
        QTest::mouseClick(form->Button1, Qt::LeftButton);

        QCOMPARE(dialogs->seen.size(), std::size_t{3});
        QCOMPARE(dialogs->seen[0].title, Confirmation);
        QCOMPARE(dialogs->seen[0].text, SaveQuestion);
        QCOMPARE(dialogs->seen[1].text, ShutdownQuestion);
        QCOMPARE(dialogs->seen[2].title, applicationTitle());
        QCOMPARE(dialogs->seen[2].icon, QMessageBox::NoIcon);
        QCOMPARE(dialogs->seen[2].text,
                 QStringLiteral("In dem von Ihnen angegebenen Bereich gibt es 4 Narziss-Zahlen"));
        QCOMPARE(listLines(form->ListBox1), (QStringList{"153", "370", "371", "407"}));
        QCOMPARE(shutdown.requests, 0);

        // Seven lines: a time stamp, the four hits, a second time stamp and the last number, 999,
        // the highest with three digits.
        const QStringList lines = fileLines(workDir.filePath("narzissen0.txt"));
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.mid(1, 4), (QStringList{"153", "370", "371", "407"}));
        QCOMPARE(lines[6], QStringLiteral("Die letzte Zahl der Berechnung war 999"));
        QVERIFY(lines[0].contains(QStringLiteral(" - ")));
        QVERIFY(lines[5].contains(QStringLiteral(" - ")));
    }

    void enterOnTheFocusedButtonStartsARun()
    {
        // The focus may arrive a little after the window becomes active, so this waits for it.
        QTRY_COMPARE(QApplication::focusWidget(), form->Button1);
        dialogs->then(pressing(Qt::Key_N));
        dialogs->then(pressing(Qt::Key_Escape));
        QTest::keyClick(form->Button1, Qt::Key_Return);
        // Without saving there is no shutdown question, so only the save question and the final
        // message appear.
        QCOMPARE(dialogs->seen.size(), std::size_t{2});
        QCOMPARE(form->ListBox1->count(), 4);
    }

    // With the shutdown confirmed, the message with the count does not appear, so there are two
    // dialogs instead of three. The file must still be complete with its seven lines.
    void saveAndShutdownRequestTheShutdownInsteadOfTheMessage()
    {
        dialogs->then(pressing(Qt::Key_J));
        dialogs->then(pressing(Qt::Key_J));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(dialogs->seen.size(), std::size_t{2});
        QCOMPARE(shutdown.requests, 1);
        QCOMPARE(fileLines(workDir.filePath("narzissen0.txt")).size(), 7);
    }

    void typedCountsOutOfOrderGiveAnEmptyRun()
    {
        setCount(form->Edit1, "5");
        setCount(form->Edit2, "3");
        // The caption still shows the old counts, because only the arrows update it and not
        // typing.
        QCOMPARE(form->Button1->text(), QStringLiteral("Zahlen von 3 bis 3 Stellen heraussuchen"));
        dialogs->then(pressing(Qt::Key_J));
        dialogs->then(pressing(Qt::Key_N));
        dialogs->then(pressing(Qt::Key_Escape));
        QTest::mouseClick(form->Button1, Qt::LeftButton);

        QCOMPARE(dialogs->seen.back().text,
                 QStringLiteral("In dem von Ihnen angegebenen Bereich gibt es 0 Narziss-Zahlen"));
        // With no hits the file has two time stamps and the last number. That is 9999, one below
        // the start of 10000 that the lower count of 5 gives, although the upper count ends the
        // range at 1000.
        const QStringList lines = fileLines(workDir.filePath("narzissen0.txt"));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[2], QStringLiteral("Die letzte Zahl der Berechnung war 9999"));
    }

    void aStartNumberThatIsNoNumberShowsTheErrorBox()
    {
        // The old entry shows that the list is emptied even when the run fails.
        form->ListBox1->addItem(QStringLiteral("old"));
        // The start number counts only while the box is ticked. The second click further down
        // unticks it, so the next run ignores the "abc" still in the field.
        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
        QTest::keyClicks(form->Edit3, "abc");
        dialogs->then(pressing(Qt::Key_N));
        dialogs->then(pressing(Qt::Key_Return));
        QTest::mouseClick(form->Button1, Qt::LeftButton);

        QCOMPARE(dialogs->seen.size(), std::size_t{2});
        QCOMPARE(dialogs->seen[1].title, applicationTitle());
        QCOMPARE(dialogs->seen[1].icon, QMessageBox::Critical);
        QCOMPARE(dialogs->seen[1].text, QStringLiteral("'abc' ist kein gültiger Gleitkommawert."));
        QCOMPARE(form->ListBox1->count(), 0);
        QVERIFY(QDir(workDir.path()).isEmpty());

        // The window goes on: the next run works as usual.
        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
        dialogs->then(pressing(Qt::Key_N));
        dialogs->then(pressing(Qt::Key_Return));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(form->ListBox1->count(), 4);
    }

    // 99 lies below 100, the first number with three digits. The warning comes between the save
    // question and the final message, and all four hits are found, as without a start number.
    void aRejectedStartNumberWarnsAndSearchesTheWholeRange()
    {
        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
        QTest::keyClicks(form->Edit3, "99");
        dialogs->then(pressing(Qt::Key_N));
        dialogs->then(pressing(Qt::Key_Return));
        dialogs->then(pressing(Qt::Key_Return));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(dialogs->seen[1].text, QString::fromStdString(quendrix::testing::german::StartRejected));
        QCOMPARE(form->ListBox1->count(), 4);
    }

    // The rows tell Escape from the close box: Escape presses Nein and gives No, while closing
    // gives None. J and N work both as plain letters and, for N, with Alt.
    void theConfirmationDialogGivesThreeAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::newRow("J") << "J" << int(quendrix::Answer::Yes);
        QTest::newRow("N") << "N" << int(quendrix::Answer::No);
        QTest::newRow("Return presses the default Ja") << "Return" << int(quendrix::Answer::Yes);
        QTest::newRow("Escape presses Nein") << "Escape" << int(quendrix::Answer::No);
        QTest::newRow("Alt+N") << "Alt+N" << int(quendrix::Answer::No);
        QTest::newRow("click Nein") << "click Nein" << int(quendrix::Answer::No);
        QTest::newRow("close box") << "close" << int(quendrix::Answer::None);
    }
    void theConfirmationDialogGivesThreeAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        dialogs->then([how](QWidget* widget) {
            auto* dialog = qobject_cast<ConfirmationDialog*>(widget);
            // A failed check returns only from this lambda, not from the test. The driver then
            // closes the dialog, so the ask call below comes back and the failure is reported.
            QVERIFY(dialog != nullptr);
            // Return must meet the default button, so the keys wait until it has the focus. They
            // go to the focused control, as they would for a user.
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), dialog->yesButton(), DialogWait);
            QVERIFY(dialog->yesButton()->x() < dialog->noButton()->x());
            if (how == "J") QTest::keyClick(QApplication::focusWidget(), Qt::Key_J);
            if (how == "N") QTest::keyClick(QApplication::focusWidget(), Qt::Key_N);
            if (how == "Return") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (how == "Escape") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            if (how == "Alt+N") QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
            if (how == "click Nein") QTest::mouseClick(dialog->noButton(), Qt::LeftButton);
            if (how == "close") dialog->close();
        });
        QCOMPARE(int(form->ask("Wirklich?")), answer);
        QCOMPARE(dialogs->seen.at(0).title, Confirmation);
        QCOMPARE(dialogs->seen.at(0).text, QStringLiteral("Wirklich?"));
        // The dialog is centred on the free area of the screen and not on the window. The
        // tolerance covers rounding, for example two pixels off in both directions.
        const QPoint screenCentre = form->screen()->availableGeometry().center();
        QVERIFY((dialogs->seen.at(0).geometry.center() - screenCentre).manhattanLength() <= 4);
    }

    void everyBoxShowsItsTextAsPlainText_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("shown");
        QTest::newRow("question") << "question"
                                  << "<b>12</b>";
        QTest::newRow("information") << "information"
                                     << "<b>12</b>";
        // showErrorBox puts a full stop after the text, so the label to look for has one more
        // character than the text handed in.
        QTest::newRow("error") << "error"
                               << "<b>12</b>.";
    }
    void everyBoxShowsItsTextAsPlainText()
    {
        QFETCH(QString, box);
        QFETCH(QString, shown);
        // AutoText is the value that must not remain: it lets Qt treat text that looks like markup
        // as rich text. If no label shows exactly this text, the format stays as set here and the
        // last check fails.
        Qt::TextFormat format = Qt::AutoText;
        dialogs->then([&](QWidget* dialog) {
            if (QLabel* label = labelShowing(dialog, shown)) format = label->textFormat();
            press(dialog, Qt::Key_Escape);
        });
        const QString text = QStringLiteral("<b>12</b>");
        if (box == "question") form->ask(text.toStdString());
        if (box == "information") showInformation(form.get(), text);
        if (box == "error") showErrorBox(form.get(), text);
        QCOMPARE(dialogs->seen.size(), std::size_t{1});
        QCOMPARE(format, Qt::PlainText);
    }

    // The 19 in the first row brings up a second question that the row with 4 does not have, hence
    // two answers. 2e19 is above 2^64, about 1.8 * 10^19, and so is capped there, beyond any range
    // with up to 19 digits. Rows that answer N to saving expect 0 lines, since no file is written.
    void aRunWithOddInputEndsWithTheErrorBox_data()
    {
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("startText");  // pasted into the start field, unless empty
        QTest::addColumn<bool>("fifoInTheWay");  // a FIFO named narzissen0.txt
        QTest::addColumn<QString>("answers");    // J or N for each question, in turn
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("fileLines");  // lines of narzissen0.txt afterwards; -1: not read
        QTest::newRow("markup") << "19"
                                << "<b>12</b>" << false << "NN"
                                << "'<b>12</b>' ist kein gültiger Gleitkommawert." << 0;
        QTest::newRow("pasted NUL") << "4" << QStringLiteral("12") + QChar(0) + QStringLiteral("3") << false << "N"
                                    << QStringLiteral("'12") + QChar(0) +
                                           QStringLiteral("3' ist kein gültiger Gleitkommawert.")
                                    << 0;
        // Both time stamps are written before the last number turns out to have no name.
        QTest::newRow("2e19 with saving") << "4"
                                          << "2e19" << false << "JN"
                                          << "Ungültige Gleitkommaoperation." << 2;
        // Opening a FIFO normally waits for the other end, so the run has to refuse it instead of
        // hanging. The expected -1 keeps the test itself from opening it to read.
        QTest::newRow("FIFO in the way") << "3"
                                         << "" << true << "JNJ"
                                         << "Dateizugriff verweigert." << -1;
    }
    void aRunWithOddInputEndsWithTheErrorBox()
    {
        QFETCH(QString, upper);
        QFETCH(QString, startText);
        QFETCH(bool, fifoInTheWay);
        QFETCH(QString, answers);
        QFETCH(QString, error);
        QFETCH(int, fileLines);
        const QString path = workDir.filePath("narzissen0.txt");
        if (fifoInTheWay) QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        setCount(form->Edit2, upper);
        if (!startText.isEmpty()) {
            // The field is hidden until the box is ticked. Pasting brings in the whole text at
            // once, the NUL included, and the comparison makes sure that the field kept it.
            QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
            QGuiApplication::clipboard()->setText(startText);
            QTest::keyClick(form->Edit3, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(form->Edit3->text(), startText);
        }

        // One action for each question and one more for the error box: "JNJ" makes four dialogs.
        for (const QChar answer : answers) dialogs->then(pressing(answer == 'J' ? Qt::Key_J : Qt::Key_N));
        Qt::TextFormat format = Qt::AutoText;
        dialogs->then([&](QWidget* box) {
            if (QLabel* label = labelShowing(box, error)) format = label->textFormat();
            press(box, Qt::Key_Return);
        });
        QTest::mouseClick(form->Button1, Qt::LeftButton);

        QCOMPARE(dialogs->seen.size(), std::size_t(answers.size() + 1));
        QCOMPARE(dialogs->seen.back().title, applicationTitle());
        QCOMPARE(dialogs->seen.back().icon, QMessageBox::Critical);
        QCOMPARE(dialogs->seen.back().text, error);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(form->ListBox1->count(), 0);
        // The local number hides the function of the same name, so the call needs the leading ::.
        if (fileLines >= 0) QCOMPARE(::fileLines(path).size(), fileLines);
    }

    // The directory has to exist to become the current one and is removed only then. The window
    // from init is replaced by one built in this state; the driver stays the same and handles its
    // dialogs too.
    void aWindowStartedInADeletedDirectoryOpensAndReportsSavingAsAnError()
    {
        QTemporaryDir gone;
        QDir::setCurrent(gone.path());
        QVERIFY(QDir(gone.path()).removeRecursively());
        form = std::make_unique<TForm1>(program, shutdown);
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));

        dialogs->then(pressing(Qt::Key_J));
        dialogs->then(pressing(Qt::Key_N));
        dialogs->then(pressing(Qt::Key_Return));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(dialogs->seen.size(), std::size_t{3});
        QCOMPARE(dialogs->seen[2].icon, QMessageBox::Critical);
        QCOMPARE(dialogs->seen[2].text, QStringLiteral("Datei nicht gefunden."));

        // Without saving the run goes on as usual.
        dialogs->then(pressing(Qt::Key_N));
        dialogs->then(pressing(Qt::Key_Return));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(dialogs->seen.back().text, QString::fromStdString(quendrix::testing::german::completion(4)));
        QCOMPARE(listLines(form->ListBox1), (QStringList{"153", "370", "371", "407"}));
    }

    void theStartNumberTakesTheLocalesDecimalSeparator_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::newRow("German comma") << "de_DE"
                                      << "370,5";
        QTest::newRow("English point") << "en_US"
                                       << "370.5";
        QTest::newRow("Arabic U+066B") << "ar_EG" << QStringLiteral("370") + QChar(0x066B) + QStringLiteral("5");
        QTest::newRow("Persian U+066B") << "fa_IR" << QStringLiteral("370") + QChar(0x066B) + QStringLiteral("5");
    }
    void theStartNumberTakesTheLocalesDecimalSeparator()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        const QLocale saved;
        // Restores the default locale even when a check fails and returns early; otherwise later
        // tests would run with it.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
        // The window already exists at this point, so the separator has to be looked up after it
        // was built.
        QLocale::setDefault(QLocale(locale));
        setCount(form->Edit2, "5");
        QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
        // U+066B has no key code in Qt, so each character is sent as text with an unknown key.
        for (const QChar character : typed)
            QTest::sendKeyEvent(QTest::Click, form->Edit3, Qt::Key_unknown, QString(character), Qt::NoModifier);
        QCOMPARE(form->Edit3->text(), typed);

        dialogs->then(pressing(Qt::Key_N));
        dialogs->then(pressing(Qt::Key_Return));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(dialogs->seen.back().text, QString::fromStdString(quendrix::testing::german::completion(8)));
        // 370.5 rounds up to 371. Of the ten hits with three to five digits, 153 and 370 drop out
        // and eight remain.
        const QStringList fromThe371On = {"371", "407", "1634", "8208", "9474", "54748", "92727", "93084"};
        QCOMPARE(listLines(form->ListBox1), fromThe371On);
    }

    // The name is cut at its first dot and the letters after the first are made small. The first
    // letter stays as it is: ABC becomes Abc, but quendrix keeps its small q.
    void theApplicationTitleComesFromTheExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("windows name") << "C:/Rechnen/SUCHE.EXE"
                                      << "Suche";
        QTest::newRow("installed") << "/usr/bin/Quendrix"
                                   << "Quendrix";
        QTest::newRow("cut at first dot") << "/opt/quendrix.bin.old"
                                          << "quendrix";
        QTest::newRow("no extension") << "/opt/ABC"
                                      << "Abc";
    }
    void theApplicationTitleComesFromTheExecutable()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(applicationTitle(path), title);
    }
};

// The class is declared in a .cpp file, so the code that moc generates for it has to be included
// here.
QTEST_MAIN(RunTest)
#include "button_test.moc"
