/*
 * Drives runButtonPress() through whole runs with a scripted window, a recording shutdown service
 * and real files in a temporary directory, then compares the order of questions, messages and list
 * changes with the expected texts. The fixture keeps one ProgramState for the length of a test, so
 * a choice made in one run carries over to the next, while run() replaces the answers and events
 * each time. The clock is fixed, which lets the tests compare whole result files byte for byte.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "support/german_texts.h"
#include "support/test_support.h"
#include "window/run/button_run.h"

namespace quendrix {
namespace {

using testing::FixedStamp;
using testing::fixedTime;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

/// Answers questions from a script and records the whole conversation of a run.
class ScriptedWindow : public RunWindow {
public:
    std::deque<Answer> answers;
    std::vector<std::string> events;
    std::vector<std::string> list;

    Answer ask(const std::string& question) override
    {
        events.push_back("ask: " + question);
        // The question is recorded before the throw, so the events still show what was asked. The
        // logic_error ends the run, and runFailing() would return its text in place of the
        // expected error.
        if (answers.empty()) throw std::logic_error("unscripted question: " + question);
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void inform(const std::string& message) override { events.push_back("inform: " + message); }
    void clearList() override
    {
        events.push_back("clear");
        list.clear();
    }
    void appendToList(const std::string& line) override
    {
        events.push_back("append: " + line);
        list.push_back(line);
    }
};

/// Records shutdown requests, and what the result file held when one came.
class FakeShutdown : public ShutdownService {
public:
    explicit FakeShutdown(const ProgramState& state) : state_(state) {}
    int requests = 0;
    bool fileOpenAtRequest = false;
    std::string fileAtRequest;

    void requestShutdown() override
    {
        ++requests;
        // Both values are taken during the call, because a file completed only after the request
        // would look right by the end of the test.
        fileOpenAtRequest = state_.ResultFile.isOpen();
        fileAtRequest = readFile(state_.ResultFile.path());
    }

private:
    const ProgramState& state_;
};

const std::string Stamp = FixedStamp;
const std::string Step = "ask: " + testing::german::StepQuestion;
const std::string Save = "ask: " + testing::german::SaveQuestion;
const std::string Shutdown = "ask: " + testing::german::ShutdownQuestion;
const std::string Rejected = "inform: " + testing::german::StartRejected;

std::string done(unsigned count) { return "inform: " + testing::german::completion(count); }

std::vector<std::string> appended(const std::vector<std::string>& hits)
{
    std::vector<std::string> lines;
    for (const auto& hit : hits) lines.push_back("append: " + hit);
    return lines;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

SearchInputs counts(DigitCount lower, DigitCount upper) { return {lower, upper, false, {}}; }
SearchInputs startingAt(DigitCount lower, DigitCount upper, std::string text) { return {lower, upper, true, text}; }

const std::vector<std::string> ThreeDigitHits = {"153", "370", "371", "407"};
// A saved file holds the opening stamp, one hit a line, the closing stamp and the last number
// examined, here 999 as the end of the range and not the last hit, 407. Lines end in CRLF.
const std::string ThreeDigitFile = Stamp + "\r\n153\r\n370\r\n371\r\n407\r\n" + Stamp +
                                   "\r\nDie letzte Zahl der Berechnung war 999\r\n";

class ButtonRunTest : public ::testing::Test {
protected:
    // The order of these members matters: state takes its directory from dir, and shutdown keeps a
    // reference to state. Destruction goes the other way, so the result file is gone before its
    // directory is removed.
    TempDir dir;
    ProgramState state{.StartDir = dir.path(), .ResultFile = ResultFile(fixedTime, "C")};
    ScriptedWindow window;
    FakeShutdown shutdown{state};

    void run(SearchInputs inputs, std::initializer_list<Answer> answers)
    {
        window.answers.assign(answers);
        // The list is not reset here, so a test that runs twice also relies on the run itself
        // calling clearList().
        window.events.clear();
        runButtonPress(inputs, state, window, shutdown, ",");
        // An exception from the run skips this check, so answers left over are noticed only when
        // the run completes.
        EXPECT_TRUE(window.answers.empty()) << "answers left over";
    }

    std::string runFailing(SearchInputs inputs, std::initializer_list<Answer> answers)
    {
        try {
            run(inputs, answers);
        } catch (const RunError& error) {
            // RunError carries the text meant for the user. Other exceptions fall through to
            // what(), so they show up as a wrong error text in the caller's comparison.
            return error.text();
        } catch (const std::exception& error) {
            return error.what();
        }
        ADD_FAILURE() << "the run did not fail";
        return {};
    }
};

TEST_F(ButtonRunTest, WithoutSavingListsTheHitsAndReportsTheirCount)
{
    run(counts(3, 3), {Answer::No});
    // Answering No to saving means the shutdown question is not asked at all.
    EXPECT_EQ(window.events, concat({{Save, "clear"}, appended(ThreeDigitHits), {done(4)}}));
    EXPECT_EQ(window.list, ThreeDigitHits);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(shutdown.requests, 0);
}

TEST_F(ButtonRunTest, SavingWritesTheNumberedFile)
{
    run(counts(3, 3), {Answer::Yes, Answer::No});
    EXPECT_EQ(window.events, concat({{Save, Shutdown, "clear"}, appended(ThreeDigitHits), {done(4)}}));
    EXPECT_EQ(readFile(dir / "narzissen0.txt"), ThreeDigitFile);
    EXPECT_FALSE(state.ResultFile.isOpen());
}

TEST_F(ButtonRunTest, TheStepQuestionComesFromElevenDigitsOn)
{
    // A start number near the end keeps the eleven-digit scan short.
    const SearchInputs upTo10 = startingAt(3, 10, "9999999000");
    // Only 1000 numbers are left, 9999999000 to 9999999999. The step question would come first, so
    // finding the save question at the front shows that it was left out.
    run(upTo10, {Answer::No});
    EXPECT_EQ(window.events.front(), Save);

    const SearchInputs upTo11 = startingAt(3, 11, "99999999000");
    run(upTo11, {Answer::Yes, Answer::No});
    // The range ends at 99999999999, long before a step of 100 milliard numbers would, and none of
    // its 1000 numbers is a hit.
    EXPECT_EQ(window.events, (std::vector<std::string>{Step, Save, "clear", done(0)}));
}

TEST_F(ButtonRunTest, SaveAndShutdownLeaveTheFileCompleteBeforeTheRequest)
{
    run(counts(3, 3), {Answer::Yes, Answer::Yes});
    EXPECT_EQ(shutdown.requests, 1);
    EXPECT_FALSE(shutdown.fileOpenAtRequest);
    EXPECT_EQ(shutdown.fileAtRequest, ThreeDigitFile);
    // With a shutdown requested the conversation ends at the last hit: no completion message
    // follows.
    EXPECT_EQ(window.events, concat({{Save, Shutdown, "clear"}, appended(ThreeDigitHits)}));
}

TEST_F(ButtonRunTest, AnUnansweredSaveQuestionKeepsTheLastChoice)
{
    run(counts(3, 3), {Answer::None});  // first run: nothing saved yet
    EXPECT_FALSE(state.SaveResults);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    run(counts(3, 3), {Answer::Yes, Answer::Yes});
    EXPECT_TRUE(state.ShutdownAfterRun);

    // The previous run left narzissen0.txt behind, so saving again brings up the overwrite
    // question. Declining it moves this run on to narzissen1.txt.
    run(counts(3, 3), {Answer::None, Answer::None, Answer::No});  // save kept, shutdown cleared, overwrite declined
    EXPECT_TRUE(state.SaveResults);
    EXPECT_FALSE(state.ShutdownAfterRun);
    // This one request came from the second run; the third added none.
    EXPECT_EQ(shutdown.requests, 1);
    EXPECT_EQ(readFile(dir / "narzissen1.txt"), ThreeDigitFile);
    EXPECT_EQ(window.events.back(), done(4));
}

TEST_F(ButtonRunTest, ARejectedStartIsReportedAfterClearingAndBeforeOverwriting)
{
    writeFile(dir / "narzissen0.txt", "old");
    // 99 lies below 100, the first three-digit number, so the start is rejected and the scan
    // begins at 100. That is why all four hits still appear.
    run(startingAt(3, 3, "99"), {Answer::Yes, Answer::No, Answer::Yes});
    EXPECT_EQ(window.events,
              concat({{Save, Shutdown, "clear", Rejected, "ask: " + testing::german::overwriteQuestion(0)},
                      appended(ThreeDigitHits),
                      {done(4)}}));
    EXPECT_EQ(readFile(dir / "narzissen0.txt"), ThreeDigitFile);
}

TEST_F(ButtonRunTest, AnOverwrittenLongerFileHoldsOnlyThisRun)
{
    struct Case {
        SearchInputs inputs;
        std::string error;  ///< empty for a run that completes
        std::string file;
    };
    const std::vector<Case> cases = {
        {counts(3, 3), "", ThreeDigitFile},
        {startingAt(3, 3, "-12"), "'-' ist kein gültiger Integerwert", Stamp + "\r\n"},
    };
    // This text is longer than either expected file, so a run that wrote over it without cutting
    // it off would leave a tail of old lines. The failing case shows this most clearly, since it
    // writes only the opening stamp.
    const std::string earlierLongerRun = Stamp + "\r\n153\r\n370\r\n371\r\n407\r\n1634\r\n8208\r\n9474\r\n" + Stamp +
                                         "\r\nDie letzte Zahl der Berechnung war 9999\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs.startText);
        TempDir caseDir;
        state.StartDir = caseDir.path();
        writeFile(caseDir / "narzissen0.txt", earlierLongerRun);
        if (c.error.empty())
            run(c.inputs, {Answer::Yes, Answer::No, Answer::Yes});
        else
            EXPECT_EQ(runFailing(c.inputs, {Answer::Yes, Answer::No, Answer::Yes}), c.error);
        const std::string overwrite = "ask: " + testing::german::overwriteQuestion(0);
        EXPECT_EQ(std::count(window.events.begin(), window.events.end(), overwrite), 1);
        EXPECT_EQ(readFile(caseDir / "narzissen0.txt"), c.file);
    }
}

TEST_F(ButtonRunTest, TheStartNumberCountsOnlyWhileTheBoxIsChecked)
{
    // Were the text read despite the unchecked box, 99 would be rejected and the Rejected message
    // would appear among the events.
    run({3, 3, false, "99"}, {Answer::No});
    EXPECT_EQ(window.events, concat({{Save, "clear"}, appended(ThreeDigitHits), {done(4)}}));

    // Starting at 400 leaves out 153, 370 and 371.
    run(startingAt(3, 3, "400"), {Answer::No});
    EXPECT_EQ(window.list, std::vector<std::string>{"407"});
}

TEST_F(ButtonRunTest, TheWholeRangeUpToNineteenDigitsCompletes)
{
    run(counts(3, 19), {Answer::No, Answer::Yes, Answer::No});
    EXPECT_EQ(window.list.size(), 41U);
    EXPECT_EQ(window.list.front(), "153");
    EXPECT_EQ(window.list.back(), "4929273885928088826");
    EXPECT_EQ(window.events.back(), done(41));

    std::string expected = Stamp + "\r\n";
    for (const auto& hit : window.list) expected += hit + "\r\n";
    // Nineteen nines are more than 2^63 - 1, so a signed 64-bit number could not hold this last
    // value.
    expected += Stamp + "\r\nDie letzte Zahl der Berechnung war 9999999999999999999\r\n";
    EXPECT_EQ(readFile(dir / "narzissen0.txt"), expected);
}

TEST_F(ButtonRunTest, AStepEndsWhereTheNextStepStarts)
{
    // A step covers 10^11 numbers, so this one stops before 4929273800000000000 + 100000000000 =
    // 4929273900000000000. The file therefore names 4929273899999999999 as the last number, and
    // the hit lies in between.
    run(startingAt(3, 19, "4929273800000000000"), {Answer::Yes, Answer::Yes, Answer::No});
    EXPECT_EQ(window.list, std::vector<std::string>{"4929273885928088826"});
    EXPECT_NE(readFile(dir / "narzissen0.txt").find("war 4929273899999999999\r\n"), std::string::npos);
}

TEST_F(ButtonRunTest, AnEmptyRangeStillFramesTheFile)
{
    // Five digits start at 10000, which is already past the end of the three-digit numbers.
    // Nothing is examined, and the last number named is the one just below the start, 9999.
    run(counts(5, 3), {Answer::Yes, Answer::No});
    EXPECT_EQ(window.events.back(), done(0));
    EXPECT_EQ(readFile(dir / "narzissen0.txt"),
              Stamp + "\r\n" + Stamp + "\r\nDie letzte Zahl der Berechnung war 9999\r\n");
}

TEST_F(ButtonRunTest, ErrorsEndTheRunWhereTheyHappen)
{
    struct Case {
        std::string startText;
        DigitCount upper;
        std::string error;
        std::optional<std::string> file;  ///< none when no file was chosen
    };
    // The cases differ in how far the run gets: "abc" fails before a file is chosen, "-12" after
    // the opening stamp, and the large values after the closing one.
    const std::vector<Case> cases = {
        {"abc", 3, "'abc' ist kein gültiger Gleitkommawert", std::nullopt},
        {"-12", 3, "'-' ist kein gültiger Integerwert", Stamp + "\r\n"},
        // Nothing is examined; the closing stamp is written, then the last number cannot be named.
        {"1e20", 4, "Ungültige Gleitkommaoperation", Stamp + "\r\n" + Stamp + "\r\n"},
        {"2e19", 4, "Ungültige Gleitkommaoperation", Stamp + "\r\n" + Stamp + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startText);
        // A new directory for each case keeps the file number at 0 and avoids an overwrite
        // question, for which there is no scripted answer.
        TempDir caseDir;
        state.StartDir = caseDir.path();
        EXPECT_EQ(runFailing(startingAt(3, c.upper, c.startText), {Answer::Yes, Answer::Yes}), c.error);
        EXPECT_EQ(window.events, (std::vector<std::string>{Save, Shutdown, "clear"}));
        // Shutdown was answered with Yes, so it is the error that keeps the request from being
        // made.
        EXPECT_EQ(shutdown.requests, 0);
        EXPECT_FALSE(state.ResultFile.isOpen());
        if (c.file)
            EXPECT_EQ(readFile(caseDir / "narzissen0.txt"), *c.file);
        else
            EXPECT_TRUE(std::filesystem::is_empty(caseDir.path()));
    }
}

TEST_F(ButtonRunTest, AWriteFailureKeepsTheHitsAlreadyListedAndWritten)
{
    // The file may grow as far as the opening stamp, the first hit and "37" of the second. The
    // signal the limit raises is left at its default, which would end the test program.
    const rlim_t limit = Stamp.size() + 2 + 5 + 2;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto savedHandler = std::signal(SIGXFSZ, SIG_DFL);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    const std::string error = runFailing(counts(3, 3), {Answer::Yes, Answer::Yes});

    // The limit holds for the whole process, so it is lifted before the checks; otherwise it would
    // also cut off test output sent to a file and the files of later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(error, "E/A-Fehler " + std::to_string(EFBIG));
    // 370 is missing here because its write failed: a hit reaches the list only after its line has
    // been written.
    EXPECT_EQ(window.list, std::vector<std::string>{"153"});
    // The "37" that still fitted under the limit must not remain, so the file ends with the last
    // complete line.
    EXPECT_EQ(readFile(dir / "narzissen0.txt"), Stamp + "\r\n153\r\n");
    EXPECT_FALSE(state.ResultFile.isOpen());
    EXPECT_EQ(shutdown.requests, 0);
}

}  // namespace
}  // namespace quendrix
