/*
 * Checks how ResultFile picks, writes and closes the numbered text files that hold the hits.
 * chooseAndOpen goes through the numbers, asks before it overwrites an existing file and writes a
 * time stamp; writeHit then adds a line per hit, and finish adds a second stamp and the last
 * number before closing. Scripted answers stand in for the user, and a fixed clock with the "C"
 * locale makes the contents comparable byte for byte. The last tests cover the error texts and the
 * stamp format on their own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <locale.h>
#include <string>
#include <vector>

#include "resultfile/result_file.h"
#include "test_support.h"

namespace quendrix {
namespace {

using testing::FixedStamp;
using testing::fixedTime;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

/// Answers overwrite questions from a script and records them.
struct ScriptedConfirm {
    std::vector<bool> answers;
    std::vector<std::string> questions;

    // The callback holds a pointer to this object, which must therefore stay in place for as long
    // as the callback is used.
    ConfirmOverwrite callback()
    {
        return [this](const std::string& question) {
            questions.push_back(question);
            // The question is recorded before the check, so the n-th question takes answer n - 1.
            // With no answers scripted, the first question already throws.
            if (questions.size() > answers.size()) throw std::logic_error("unexpected question: " + question);
            return answers[questions.size() - 1];
        };
    }
};

std::string question(int fileNumber)
{
    return "Möchten Sie die Datei narzissen" + std::to_string(fileNumber) + ".txt überschreiben?";
}

// GoogleTest builds a new fixture for each test, so each starts with its own directory and no
// answers. Members are destroyed in reverse order, so the file goes before the directory that
// holds it.
class ResultFileTest : public ::testing::Test {
protected:
    TempDir dir;
    ResultFile file{fixedTime, "C"};
    ScriptedConfirm confirm;
};

TEST_F(ResultFileTest, WritesStampsHitsAndTheLastNumberWithCrLf)
{
    file.chooseAndOpen(dir.path(), confirm.callback());
    for (const char* hit : {"153", "370", "371", "407"}) file.writeHit(hit);
    file.finish(999);

    EXPECT_TRUE(confirm.questions.empty());
    EXPECT_FALSE(file.isOpen());
    const std::string stamp = FixedStamp;
    EXPECT_EQ(readFile(dir / "narzissen0.txt"),
              stamp + "\r\n153\r\n370\r\n371\r\n407\r\n" + stamp + "\r\nDie letzte Zahl der Berechnung war 999\r\n");
}

TEST_F(ResultFileTest, EachLineReachesTheDiskAsSoonAsItIsWritten)
{
    file.chooseAndOpen(dir.path(), confirm.callback());
    file.writeHit("153");
    // The file is still open here, so a line held back in a buffer would be missing.
    EXPECT_EQ(readFile(dir / "narzissen0.txt"), std::string(FixedStamp) + "\r\n153\r\n");
    file.close();
    // Closing without finish adds neither the second stamp nor the last number.
    EXPECT_EQ(readFile(dir / "narzissen0.txt"), std::string(FixedStamp) + "\r\n153\r\n");
}

TEST_F(ResultFileTest, ChoosesTheFirstFileTheUserLetsItUse)
{
    struct Case {
        std::vector<int> existing;
        std::vector<bool> answers;
        int chosen;
    };
    // In the last case 0 is refused and 1 is free, so 1 is taken and the existing 2 is not asked
    // about.
    const std::vector<Case> cases = {
        {{}, {}, 0},
        {{0}, {false}, 1},
        {{0}, {true}, 0},
        {{0, 1}, {false, true}, 1},
        {{0, 1, 2}, {false, false, false}, 3},
        {{0, 2}, {false}, 1},
    };
    for (const auto& c : cases) {
        TempDir caseDir;
        for (int k : c.existing) writeFile(caseDir / ("narzissen" + std::to_string(k) + ".txt"), "old\r\n");
        ScriptedConfirm caseConfirm{c.answers, {}};
        ResultFile caseFile(fixedTime, "C");
        caseFile.chooseAndOpen(caseDir.path(), caseConfirm.callback());
        caseFile.finish(9);

        std::vector<std::string> expectedQuestions;
        // Answer i belongs to existing[i] because the existing numbers are listed in ascending
        // order, the order in which they are tried.
        for (std::size_t i = 0; i < c.answers.size(); ++i) expectedQuestions.push_back(question(c.existing[i]));
        EXPECT_EQ(caseConfirm.questions, expectedQuestions);
        EXPECT_EQ(caseFile.path(), caseDir / ("narzissen" + std::to_string(c.chosen) + ".txt"));
        EXPECT_NE(readFile(caseFile.path()).find("war 9\r\n"), std::string::npos);
        // Files that were refused or not reached must keep their old contents.
        for (int k : c.existing) {
            if (k == c.chosen) continue;
            EXPECT_EQ(readFile(caseDir / ("narzissen" + std::to_string(k) + ".txt")), "old\r\n") << k;
        }
    }
}

TEST_F(ResultFileTest, NumberingWrapsAfter255BackToZero)
{
    for (int k = 0; k < 256; ++k) writeFile(dir / ("narzissen" + std::to_string(k) + ".txt"), "old");
    // One refusal for each of 0 to 255, then a yes when 0 comes round again: 257 questions in all.
    confirm.answers.assign(256, false);
    confirm.answers.push_back(true);
    file.chooseAndOpen(dir.path(), confirm.callback());
    file.close();

    ASSERT_EQ(confirm.questions.size(), 257U);
    EXPECT_EQ(confirm.questions[255], question(255));
    EXPECT_EQ(confirm.questions[256], question(0));
    EXPECT_EQ(file.path(), dir / "narzissen0.txt");
    // The old text is gone, and only the stamp written on opening remains.
    EXPECT_EQ(readFile(dir / "narzissen0.txt"), std::string(FixedStamp) + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "narzissen256.txt"));
}

TEST_F(ResultFileTest, FailuresCarryTheTextOfTheErrorBox)
{
    std::filesystem::create_directory(dir / "narzissen0.txt");
    try {
        file.chooseAndOpen(dir.path(), confirm.callback());
        FAIL() << "a directory must not open as a file";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "Dateizugriff verweigert");
    }
    EXPECT_TRUE(confirm.questions.empty());  // a directory counts as no file

    try {
        // The same object is used again, so a failed opening must leave it ready for another try.
        file.chooseAndOpen(dir / "missing", confirm.callback());
        FAIL() << "a missing directory must fail";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "Datei nicht gefunden");
    }
}

TEST_F(ResultFileTest, AFullDiskFailsWithZuWenigSpeicherplatz)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // On Linux, /dev/full can be opened but fails each write with ENOSPC. The link makes it look
    // like an existing file, hence the one scripted yes. The error comes out of chooseAndOpen
    // itself, since the stamp is written there.
    std::filesystem::create_symlink("/dev/full", dir / "narzissen0.txt");
    confirm.answers = {true};
    try {
        file.chooseAndOpen(dir.path(), confirm.callback());
        FAIL() << "writing to a full device must fail";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "Zu wenig Speicherplatz");
        EXPECT_EQ(error.errorCode(), ENOSPC);
    }
}

TEST(FileErrorText, MapsOperatingSystemCodes)
{
    // Codes without a text of their own, here EIO and EFBIG, show their number, taken from the
    // macro because it depends on the platform.
    const std::vector<std::pair<int, std::string>> cases = {
        {ENOENT, "Datei nicht gefunden"},       {ENOTDIR, "Datei nicht gefunden"},
        {ENAMETOOLONG, "Ungültiger Dateiname"}, {EINVAL, "Ungültiger Dateiname"},
        {EMFILE, "Zu viele geöffnete Dateien"}, {ENFILE, "Zu viele geöffnete Dateien"},
        {EACCES, "Dateizugriff verweigert"},    {EPERM, "Dateizugriff verweigert"},
        {EISDIR, "Dateizugriff verweigert"},    {EROFS, "Dateizugriff verweigert"},
        {ENOSPC, "Zu wenig Speicherplatz"},     {EDQUOT, "Zu wenig Speicherplatz"},
        {EIO, "E/A-Fehler " + std::to_string(EIO)}, {EFBIG, "E/A-Fehler " + std::to_string(EFBIG)},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(fileErrorText(code), text) << code;
}

TEST(TimeStamp, UsesTheLocalesDateAndTimeFormats)
{
    EXPECT_EQ(formatTimeStamp(fixedTime(), "C"), FixedStamp);
    // An unknown locale name must fall back to the "C" format, not fail.
    EXPECT_EQ(formatTimeStamp(fixedTime(), "no_SUCH.locale"), FixedStamp);
    // Only probes whether the locale is installed; formatTimeStamp is given the name, so the
    // handle is freed at once. The skip comes after the checks above, which run on any system.
    const locale_t german = newlocale(LC_TIME_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (german == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    freelocale(german);
    EXPECT_EQ(formatTimeStamp(fixedTime(), "de_DE.UTF-8"), "14.03.2006 - 21:07:33");
}

}  // namespace
}  // namespace quendrix
