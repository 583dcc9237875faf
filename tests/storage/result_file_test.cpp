/*
 * Runs ResultFile against real temporary directories and compares the bytes on disk, the overwrite
 * questions and the error texts with expected values. Each result file gets the fixed clock and
 * the "C" locale, so its stamp line is known in advance. A run goes through chooseAndOpen or
 * openAt, then writeHit, then finish or close. ScriptedConfirm plays the user, and FileSizeLimit
 * makes writes fail at a chosen byte. The last tests check fileErrorText and formatTimeStamp
 * without a file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "storage/resultfile/result_file.h"
#include "support/german_texts.h"
#include "support/test_support.h"

namespace quendrix {
namespace {

using testing::FixedStamp;
using testing::fixedTime;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

/// Answers overwrite questions from a script and records them.
struct ScriptedConfirm {
    // Answer i belongs to question i. This member stays first because tests fill the struct by
    // position, as in {{true}, {}}.
    std::vector<bool> answers;
    std::vector<std::string> questions;

    // The returned function keeps a pointer to this object, so the object must stay in place for
    // as long as the function may be called.
    ConfirmOverwrite callback()
    {
        return [this](const std::string& question) {
            // The question is recorded before the check, so one without an answer still shows up
            // in the list; with one answer, the second question makes the sizes 2 > 1 and throws.
            questions.push_back(question);
            if (questions.size() > answers.size()) throw std::logic_error("unexpected question: " + question);
            return answers[questions.size() - 1];
        };
    }
};

std::string question(int fileNumber) { return testing::german::overwriteQuestion(fileNumber); }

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
    // Read while the file is still open: a line held back in a buffer of the process would be
    // missing here.
    EXPECT_EQ(readFile(dir / "narzissen0.txt"), std::string(FixedStamp) + "\r\n153\r\n");
    file.close();
    // close() adds neither a closing stamp nor a last number, unlike finish().
    EXPECT_EQ(readFile(dir / "narzissen0.txt"), std::string(FixedStamp) + "\r\n153\r\n");
}

TEST_F(ResultFileTest, ChoosesTheFirstFileTheUserLetsItUse)
{
    struct Case {
        std::vector<int> existing;
        std::vector<bool> answers;
        int chosen;
    };
    // The existing numbers are in ascending order, with one answer for each question expected. In
    // the last case 0 is refused and 1 is free, so the gap is taken and 2 is never asked about.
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
        for (std::size_t i = 0; i < c.answers.size(); ++i) expectedQuestions.push_back(question(c.existing[i]));
        EXPECT_EQ(caseConfirm.questions, expectedQuestions);
        EXPECT_EQ(caseFile.path(), caseDir / ("narzissen" + std::to_string(c.chosen) + ".txt"));
        EXPECT_NE(readFile(caseFile.path()).find("war 9\r\n"), std::string::npos);
        for (int k : c.existing) {
            if (k == c.chosen) continue;
            EXPECT_EQ(readFile(caseDir / ("narzissen" + std::to_string(k) + ".txt")), "old\r\n") << k;
        }
    }
}

// Without truncation, the tail of a longer old file would follow the new last line, so both ways
// of opening over an existing file are tried with old content longer than the new.
TEST_F(ResultFileTest, OverwritingALongerFileLeavesOnlyTheNewLines)
{
    const std::string stamp = std::string(FixedStamp) + "\r\n";
    const std::string finished = stamp + "153\r\n" + stamp + "Die letzte Zahl der Berechnung war 999\r\n";
    struct Opening {
        const char* what;
        std::function<void(ResultFile&, const std::filesystem::path&)> open;
    };
    const std::vector<Opening> openings = {
        {"chosen, the overwrite question answered yes",
         [](ResultFile& caseFile, const std::filesystem::path& caseDir) {
             ScriptedConfirm yes{{true}, {}};
             caseFile.chooseAndOpen(caseDir, yes.callback());
             EXPECT_EQ(yes.questions, std::vector<std::string>{question(0)});
         }},
        {"opened at its path with overwrite",
         [](ResultFile& caseFile, const std::filesystem::path& caseDir) {
             caseFile.openAt(caseDir / "narzissen0.txt", true);
         }},
    };
    // What an earlier run left behind; none of it may show after the new lines.
    const std::vector<std::pair<const char*, std::string>> oldFiles = {
        {"an earlier run with more hits", stamp + "153\r\n370\r\n371\r\n407\r\n1634\r\n8208\r\n9474\r\n" + stamp +
                                              "Die letzte Zahl der Berechnung war 9999\r\n"},
        {"one byte more than the new file", finished + "!"},
    };
    for (const auto& opening : openings) {
        for (const auto& [oldWhat, oldContent] : oldFiles) {
            SCOPED_TRACE(std::string(opening.what) + ", over " + oldWhat);
            TempDir caseDir;
            writeFile(caseDir / "narzissen0.txt", oldContent);
            ResultFile caseFile(fixedTime, "C");
            opening.open(caseFile, caseDir.path());
            EXPECT_EQ(readFile(caseDir / "narzissen0.txt"), stamp);  // a run that fails now leaves only this
            caseFile.writeHit("153");
            caseFile.finish(999);
            EXPECT_EQ(readFile(caseDir / "narzissen0.txt"), finished);
        }
    }
}

TEST_F(ResultFileTest, NumberingWrapsAfter255BackToZero)
{
    for (int k = 0; k < 256; ++k) writeFile(dir / ("narzissen" + std::to_string(k) + ".txt"), "old");
    // 256 refusals cover the numbers 0 to 255; the one yes after them answers the question that
    // follows the wrap.
    confirm.answers.assign(256, false);
    confirm.answers.push_back(true);
    file.chooseAndOpen(dir.path(), confirm.callback());
    file.close();

    ASSERT_EQ(confirm.questions.size(), 257U);
    EXPECT_EQ(confirm.questions[255], question(255));
    EXPECT_EQ(confirm.questions[256], question(0));
    EXPECT_EQ(file.path(), dir / "narzissen0.txt");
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
        file.chooseAndOpen(dir / "missing", confirm.callback());
        FAIL() << "a missing directory must fail";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "Datei nicht gefunden");
    }
}

TEST_F(ResultFileTest, OnlyARegularFileCanHoldTheResults)
{
    // Each of these stands where narzissen0.txt would be, and the user lets it be overwritten.
    // Opening must neither block (a FIFO without a reader) nor write into something else.
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    int reader = -1;
    const std::vector<Case> cases = {
        {"FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"FIFO with a reader",
         [&](const auto& path) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
             // O_NONBLOCK lets this open return although no writer exists yet. With a reader
             // present, a non-blocking open for writing succeeds too, so in this case the refusal
             // has to come from the file's type.
             reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         }},
        {"device", [](const auto& path) { std::filesystem::create_symlink("/dev/null", path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir caseDir;
        c.make(caseDir / "narzissen0.txt");
        ScriptedConfirm caseConfirm{{true}, {}};
        ResultFile caseFile(fixedTime, "C");
        try {
            caseFile.chooseAndOpen(caseDir.path(), caseConfirm.callback());
            ADD_FAILURE() << "opened";
        } catch (const FileError& error) {
            EXPECT_STREQ(error.what(), "Dateizugriff verweigert");
        }
        // Unlike a directory, these count as existing files: the question comes first and the
        // refusal after the yes.
        EXPECT_EQ(caseConfirm.questions, std::vector<std::string>{question(0)});
        EXPECT_FALSE(caseFile.isOpen());
        // read() gives 0 when no writer is connected and -1 when one is but has sent nothing; 1
        // would mean a byte got through. Resetting reader to -1 at the close keeps the device case
        // from reading a closed descriptor.
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "something was written into the FIFO";
            ::close(std::exchange(reader, -1));
        }
    }
}

TEST_F(ResultFileTest, AStartDirectoryThatCouldNotBeReadFailsBeforeAnyQuestion)
{
    // An empty start directory must not turn into the directory that is current now.
    const auto saved = std::filesystem::current_path();
    // Being in the empty test directory makes a mistake visible: an empty path taken as relative
    // would create narzissen0.txt here.
    std::filesystem::current_path(dir.path());
    try {
        file.chooseAndOpen({}, confirm.callback());
        ADD_FAILURE() << "opened";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "Datei nicht gefunden");
    }
    // Restored before dir is removed at the end of the test, and for the tests that run later in
    // the same process.
    std::filesystem::current_path(saved);
    EXPECT_TRUE(confirm.questions.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

/// Limits the size of files this process writes, with SIGXFSZ at its default, which would end
/// the process; both are restored at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // With the default action, code that lets the signal through ends the whole test program,
        // so a passing test also shows that ResultFile prevents that.
        savedHandler_ = std::signal(SIGXFSZ, SIG_DFL);
        rlimit limited = saved_;
        // Only the soft limit changes. The hard limit stays, so the destructor may raise the soft
        // one again without special rights.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
};

TEST(ResultFileSizeLimit, AWriteBeyondTheLimitFailsAndLeavesWholeLinesOnly)
{
    const std::string stamp = std::string(FixedStamp) + "\r\n";
    const std::string full = stamp + "153\r\n370\r\n" + stamp + "Die letzte Zahl der Berechnung war 999\r\n";
    const std::vector<std::pair<const char*, std::size_t>> limits = {
        {"inside the opening stamp", 5},
        {"inside the first hit", stamp.size() + 2},
        {"at the end of the first hit", stamp.size() + 5},
        {"inside the second hit", stamp.size() + 7},
        {"inside the closing stamp", stamp.size() + 10 + 4},
        {"inside the last-number line", 2 * stamp.size() + 10 + 20},
        {"one byte short", full.size() - 1},
    };
    for (const auto& [where, limit] : limits) {
        SCOPED_TRACE(where);
        TempDir caseDir;
        ResultFile caseFile(fixedTime, "C");
        std::string error;
        {
            // The inner block lifts the limit before the checks below, so that test output
            // redirected to a file is not cut off by it.
            FileSizeLimit fileSizeLimit(limit);
            try {
                caseFile.chooseAndOpen(caseDir.path(), [](const std::string&) { return true; });
                caseFile.writeHit("153");
                caseFile.writeHit("370");
                caseFile.finish(999);
            } catch (const FileError& failure) {
                error = failure.what();
            }
            caseFile.close();
        }
        EXPECT_EQ(error, "E/A-Fehler " + std::to_string(EFBIG));
        // What fits of the file, cut back to its last complete line.
        std::string wholeLines = full.substr(0, limit);
        // At limit 28 the text ends in "37" and is cut to the 26 bytes up to the first hit; at
        // limit 5 there is no line end, so nothing remains.
        wholeLines.erase(wholeLines.rfind('\n') == std::string::npos ? 0 : wholeLines.rfind('\n') + 1);
        EXPECT_EQ(readFile(caseDir / "narzissen0.txt"), wholeLines);
    }
}

// Several codes share a text; EIO and EFBIG have none of their own and get the general text with
// the code's number.
TEST(FileErrorText, MapsOperatingSystemCodes)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {ENOENT, "Datei nicht gefunden"},           {ENOTDIR, "Datei nicht gefunden"},
        {ENAMETOOLONG, "Ungültiger Dateiname"},     {EINVAL, "Ungültiger Dateiname"},
        {EMFILE, "Zu viele geöffnete Dateien"},     {ENFILE, "Zu viele geöffnete Dateien"},
        {EACCES, "Dateizugriff verweigert"},        {EPERM, "Dateizugriff verweigert"},
        {EISDIR, "Dateizugriff verweigert"},        {EROFS, "Dateizugriff verweigert"},
        {ENOSPC, "Zu wenig Speicherplatz"},         {EDQUOT, "Zu wenig Speicherplatz"},
        {EIO, "E/A-Fehler " + std::to_string(EIO)}, {EFBIG, "E/A-Fehler " + std::to_string(EFBIG)},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(fileErrorText(code), text) << code;
}

TEST(TimeStamp, UsesTheLocalesDateAndTimeFormats)
{
    EXPECT_EQ(formatTimeStamp(fixedTime(), "C"), FixedStamp);
    // A locale name the system does not know gives the C format instead of an error.
    EXPECT_EQ(formatTimeStamp(fixedTime(), "no_SUCH.locale"), FixedStamp);
    // Opened only to find out whether the locale is installed; formatTimeStamp gets the name, not
    // this handle. The two checks above have already run if the rest is skipped.
    const locale_t german = newlocale(LC_TIME_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (german == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    freelocale(german);
    EXPECT_EQ(formatTimeStamp(fixedTime(), "de_DE.UTF-8"), "14.03.2006 - 21:07:33");
}

}  // namespace
}  // namespace quendrix
