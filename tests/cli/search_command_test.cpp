/*
 * Runs quendrix-search through run() and checks exit status, standard output and standard error,
 * from bad arguments through searches, bounds and progress display to result files. Expected hits
 * come from published(), which cuts a table of known numbers down to a range of lengths. Status 0
 * means success, 2 means arguments or an output file refused before the search, and 1 means a
 * write that failed later. The result-file tests share a fixture that pins the locale, because the
 * time stamps depend on it. SlowStepNote is driven directly on a memory stream, where the test
 * follows the note's own thread through shown() and done().
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/estimate.h"
#include "cli/progress_report.h"
#include "support/bases.h"
#include "support/command_run.h"
#include "support/published_numbers.h"
#include "support/test_support.h"

namespace quendrix::cli {
namespace {

using testing::expectBadInput;
using testing::lines;
using testing::Outcome;
using testing::run;

/// 0 and the published numbers with `lower` to `upper` digits.
std::vector<std::string> published(std::size_t lower, std::size_t upper)
{
    std::vector<std::string> numbers;
    // The table has no entry for 0, so it is added here when one-digit numbers are wanted. It is
    // one of the 89 numbers that published(1, 60) returns.
    if (lower == 1) numbers.emplace_back("0");
    // Lengths are taken from the strings, since numbers of up to 39 digits do not fit a 64-bit
    // integer. The table's order is kept, and the tests compare it with the printed order, so the
    // table must stay ascending.
    for (const std::string& number : testing::PublishedNarcissisticNumbers)
        if (number.size() >= lower && number.size() <= upper) numbers.push_back(number);
    return numbers;
}

TEST(SearchCommand, BadInputGetsOneLineAndStatusTwo)
{
    // With LOWER alone, UPPER takes the same value: 3 with --last 1000 is refused because 1000 has
    // 4 digits and UPPER is 3. Leading zeros do not count, so 0000123456 is reported as 123456
    // with 6 digits. Numeric limits are probed one step outside, such as 0 and 61 for the range 1
    // to 60.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"0"}, "LOWER must be a digit count from 1 to 60, not '0'"},
        {{"61"}, "LOWER must be a digit count from 1 to 60, not '61'"},
        {{"3", "61"}, "UPPER must be a digit count from 1 to 60, not '61'"},
        {{"drei"}, "LOWER must be a digit count from 1 to 60, not 'drei'"},
        {{"-3"}, "LOWER must be a digit count from 1 to 60, not '-3'"},
        {{"5", "3"}, "LOWER (5) is above UPPER (3)"},
        {{"3", "--first", "500", "--last", "100"}, "--first (500) is above --last (100)"},
        {{"3", "--last", "1000"}, "--last 1000 has 4 digits, more than UPPER (3)"},
        {{"3", "5", "--first", "0000123456"}, "--first 123456 has 6 digits, more than UPPER (5)"},
        {{"3", "--first", "1e3"}, "--first must be a whole number written with digits, not '1e3'"},
        {{"3", "--last", ""}, "--last must be a whole number written with digits, not ''"},
        {{"3", "--threads", "0"}, "--threads must be a number of threads from 1 to 1024, not '0'"},
        {{"3", "--threads", "two"}, "--threads must be a number of threads from 1 to 1024, not 'two'"},
        {{"--estimate", "0"}, "--estimate must be a number of seconds from 1 to 86400, not '0'"},
        {{"--estimate", "1m"}, "--estimate must be a number of seconds from 1 to 86400, not '1m'"},
        {{"--estimate", "5", "--journal", "j"}, "--estimate searches nothing: it takes no --journal and no --output"},
        {{"--split", "3"}, "--split must be a split version from 4 to 7, not '3'"},
        {{"--split", "8"}, "--split must be a split version from 4 to 7, not '8'"},
        {{"--split", "new"}, "--split must be a split version from 4 to 7, not 'new'"},
    };
    expectBadInput(cases);
}

TEST(SearchCommand, ArgumentsTheParserRejectsGetOneLineAndStatusTwo)
{
    // An unknown option, a third positional argument and an option without its value. The wording
    // is left open here; the checks cover the status, the program-name prefix and the single line.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"3", "--bogus"}, {"3", "4", "5"}, {"3", "--threads"}}) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // Searching backwards from position 0 can match at index 0 alone, so this tests that the
        // message starts with the prefix.
        EXPECT_EQ(outcome.err.rfind("quendrix-search: ", 0), 0U) << outcome.err;
        EXPECT_EQ(lines(outcome.err).size(), 1U) << outcome.err;
    }
}

TEST(SearchCommand, PrintsTheHitsInOrderAndASummary)
{
    // The 15 hits are 4 with three digits, 3 with four, 3 with five, 1 with six and 4 with seven.
    const Outcome outcome = run({"3", "7", "--threads", "2"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(lines(outcome.out), published(3, 7));
    // The elapsed time differs from run to run, so a pattern stands in for it while the rest of
    // the line is fixed. regex_match has to cover the whole text, which also rules out extra
    // lines.
    EXPECT_TRUE(
        std::regex_match(outcome.err, std::regex("quendrix-search: 15 narcissistic numbers with 3 to 7 digits in "
                                                 "[0-9]+\\.[0-9]{3} s on 2 threads\n")))
        << outcome.err;

    // Options may come before the digit counts.
    EXPECT_EQ(run({"--threads", "2", "3", "7"}).out, outcome.out);
}

TEST(SearchCommand, TheWholeSearchSaysItIsComplete)
{
    // No number with more than 60 digits can qualify: 61 nines give 61 * 9^61, about 9.9e59, which
    // is below 10^60, the smallest number with 61 digits. That is why 1 to 60 may be called
    // complete.
    const Outcome outcome = run({"1", "60"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(lines(outcome.out), published(1, 60));
    EXPECT_EQ(lines(outcome.out).size(), 89U);
    EXPECT_NE(outcome.err.find("89 narcissistic numbers with 1 to 60 digits"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("the search is complete"), std::string::npos) << outcome.err;

    // Starting at 3 leaves out the one-digit numbers, so the summary must not claim completeness
    // even though UPPER is 60.
    const Outcome partial = run({"3", "60"});
    EXPECT_EQ(partial.err.find("complete"), std::string::npos) << partial.err;
}

TEST(SearchCommand, JsonLinesParseBackToTheSameNumbers)
{
    const Outcome text = run({"1", "25"});
    const Outcome json = run({"1", "25", "--json"});
    EXPECT_EQ(json.status, 0);
    // The raw string needs the delimiter re because the pattern itself contains a closing
    // parenthesis followed by a quote, which would end a plain raw string early.
    const std::regex object(R"re(\{"base":10,"digits":([0-9]+),"number":"([0-9]+)","written":"([0-9]+)"\})re");
    std::vector<std::string> numbers;
    for (const std::string& line : lines(json.out)) {
        std::smatch match;
        // A line that does not match leaves the groups without usable text, so the test stops here
        // instead of reading them below.
        ASSERT_TRUE(std::regex_match(line, match, object)) << line;
        numbers.push_back(match[2]);
        // The digits field must agree with the number's own length: 153 comes with 3, and 0 comes
        // with 1.
        EXPECT_EQ(std::stoul(match[1]), match[2].length()) << line;
        // In base 10 the value and its written form are the same digits.
        EXPECT_EQ(match[3], match[2]) << line;
    }
    EXPECT_EQ(numbers, lines(text.out));
    EXPECT_EQ(numbers, published(1, 25));
}

TEST(SearchCommand, CountPrintsOnlyTheNumberOfHits)
{
    // The count covers the whole range, and with --json it becomes one object in place of one per
    // hit. No two-digit number qualifies, and that must print 0 rather than nothing.
    EXPECT_EQ(run({"3", "19", "--count"}).out, "41\n");
    EXPECT_EQ(run({"3", "19", "--count", "--json"}).out, "{\"count\":41}\n");
    EXPECT_EQ(run({"2", "--count"}).out, "0\n");
}

TEST(SearchCommand, BoundsLimitTheNumbers)
{
    // The lower bound is inclusive: 371 stays and its neighbour 370 drops out.
    EXPECT_EQ(lines(run({"3", "--first", "371"}).out), (std::vector<std::string>{"371", "407"}));
    // The upper bound is inclusive too, and it may end the search below UPPER: nothing with five
    // digits is left.
    EXPECT_EQ(lines(run({"3", "5", "--last", "9474"}).out), published(3, 4));
    // The bounds lie one above the hit 9474 and one below the hit 54748, so an error of one at
    // either end would print a number.
    EXPECT_EQ(run({"3", "5", "--first", "9475", "--last", "54747"}).out, "");
    // The two 39-digit hits end in 400 and 401. Starting at the second must drop the first, which
    // takes a comparison exact to the last digit.
    EXPECT_EQ(lines(run({"1", "39", "--first", "115132219018763992565095597973971522401"}).out),
              (std::vector<std::string>{"115132219018763992565095597973971522401"}));
}

TEST(SearchCommand, EqualBoundsAreARangeOfOneNumber)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        // Middle part of the summary line. It is pasted into a pattern below, so it must not
        // contain characters with a special meaning in a regular expression.
        std::string summary;
    };
    const std::string wide = "115132219018763992565095597973971522401";
    // The rows cover a hit, a miss right beside it, 0 as both bounds, and a number too wide for 64
    // bits. One hit takes the singular "number", while zero takes the plural.
    const std::vector<Case> cases = {
        {{"3", "--first", "153", "--last", "153"}, "153\n", "1 narcissistic number with 3 digits, from 153 to 153"},
        {{"3", "--first", "154", "--last", "154"}, "", "0 narcissistic numbers with 3 digits, from 154 to 154"},
        {{"1", "3", "--first", "0", "--last", "0"}, "0\n", "1 narcissistic number with 1 to 3 digits, from 0 to 0"},
        {{"39", "--first", wide, "--last", wide},
         wide + "\n",
         "1 narcissistic number with 39 digits, from " + wide + " to " + wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, c.out);
        // No thread count is given here, so the pattern accepts whatever number is reported, in
        // singular or plural.
        EXPECT_TRUE(std::regex_match(
            outcome.err, std::regex("quendrix-search: " + c.summary + " in [0-9]+\\.[0-9]{3} s on [0-9]+ threads?\n")))
            << outcome.err;
    }

    // One number apart the other way round is no range.
    const std::vector<std::pair<std::vector<std::string>, std::string>> reversed = {
        {{"3", "--first", "154", "--last", "153"}, "--first (154) is above --last (153)"},
        {{"1", "3", "--first", "1", "--last", "0"}, "--first (1) is above --last (0)"},
        {{"39", "--first", "115132219018763992565095597973971522402", "--last", wide},
         "--first (115132219018763992565095597973971522402) is above --last (" + wide + ")"},
    };
    // The wide pair differs in the last digit alone, so a comparison in floating point would take
    // the two for equal and miss the error.
    expectBadInput(reversed);
}

TEST(SearchCommand, ProgressIsOnForATerminalUnlessAnOptionSaysOtherwise)
{
    enum class Shown { None, OverItself, AsLogLines };
    struct Case {
        bool errIsTerminal;
        std::vector<std::string> options;
        Shown progress;
    };
    // The options decide whether progress is shown, and the terminal decides how: --progress
    // without a terminal gives log lines, not redrawing. Without either option the terminal
    // decides both.
    const std::vector<Case> cases = {
        {true, {}, Shown::OverItself},
        {false, {}, Shown::None},
        {true, {"--progress"}, Shown::OverItself},
        {false, {"--progress"}, Shown::AsLogLines},
        {true, {"--no-progress"}, Shown::None},
        {false, {"--no-progress"}, Shown::None},
    };
    // A search of a few hundredths of a second: the last progress line comes when its tasks are done.
    const std::vector<std::string> expected = published(1, 25);
    const std::string summary = "quendrix-search: " + std::to_string(expected.size()) +
                                " narcissistic numbers with 1 to 25 digits in [0-9]+\\.[0-9]{3} s on 1 thread\n";
    // The percentage may be padded, hence one or more spaces before it. Counts are left open
    // because they depend on when a line is drawn.
    const std::string state = "searching: +[0-9]+% done, [0-9]+ of 25 lengths reported, [0-9]+ of [0-9]+ tasks";
    const std::regex summaryOnly(summary);
    // The compiler turns \x1b into the escape byte itself, while the doubled backslash reaches the
    // regex and makes the bracket literal. Whatever follows the task counts is accepted up to the
    // line's end.
    const std::regex progressDrawn("\x1b\\[K" + state + "[^\r\n]*");
    const std::regex summaryDrawn("\x1b\\[K" + summary);
    const std::regex progressLogged("quendrix-search: " + state + "[^\r\n]*");
    // On a terminal each progress line is drawn over the one before, and the last is cleared
    // before the summary; elsewhere whole lines go to the log (here one a tick, not a minute).
    // The pieces are matched one by one: one pattern repeated over a long run's whole output
    // recurses deeper than the stack of a sanitized build allows.
    const auto eachMatches = [](auto first, auto last, const std::regex& pattern) {
        return std::all_of(first, last, [&](const std::string& piece) { return std::regex_match(piece, pattern); });
    };
    const auto shownAs = [&](const std::string& err, Shown shown) {
        switch (shown) {
        case Shown::OverItself: {
            // Nothing before the first carriage return; after each, a clear and a line.
            const std::vector<std::string> pieces = lines(err, '\r');
            // For one progress line the output splits at the carriage returns into an empty piece,
            // the drawn line and the cleared summary, hence at least 3. The size is tested first
            // because the iterators and back() below need those pieces to exist.
            return pieces.size() >= 3 && pieces.front().empty() &&
                   eachMatches(pieces.begin() + 1, pieces.end() - 1, progressDrawn) &&
                   std::regex_match(pieces.back(), summaryDrawn);
        }
        case Shown::AsLogLines: {
            const std::vector<std::string> logged = lines(err);
            // At least one progress line and the summary. Splitting removes the line ends, so the
            // final one is checked on the raw text and added back below for the pattern that
            // expects it.
            return logged.size() >= 2 && err.ends_with('\n') &&
                   eachMatches(logged.begin(), logged.end() - 1, progressLogged) &&
                   std::regex_match(logged.back() + "\n", summaryOnly);
        }
        case Shown::None:
            break;
        }
        // Reached when no progress is wanted: the summary must be the entire output, so a stray
        // progress line or escape sequence fails the match.
        return std::regex_match(err, summaryOnly);
    };
    for (const auto& c : cases) {
        // One thread is fixed because the summary pattern spells out "on 1 thread".
        std::vector<std::string> arguments{"1", "25", "--threads", "1"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(::testing::Message()
                     << "terminal " << c.errIsTerminal << ", " << ::testing::PrintToString(c.options));
        const Outcome outcome = run(arguments, {.errIsTerminal = c.errIsTerminal});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(lines(outcome.out), expected);
        EXPECT_TRUE(shownAs(outcome.err, c.progress)) << outcome.err;
    }
}

// A step that may take long (cutting the largest searches into tasks) shows a line on a terminal
// once it has taken its delay, and clears it when done; a quick step and a log show nothing.
TEST(SlowStepNote, ShowsOnATerminalOnlyWhileASlowStepRuns)
{
    {
        testing::MemoryStream stream;
        SlowStepNote note(stream.stream(), true, "cutting", std::chrono::seconds(0));
        // The line comes from a thread of its own: wait for it, with a bound that a hang would pass.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!note.shown() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        // If the bound ran out, the exact text below could not match, so the test ends here.
        ASSERT_TRUE(note.shown());
        note.done();
        EXPECT_FALSE(note.shown());
        // Drawing is a carriage return, a clear to the end of the line and the text; done() sends
        // the same return and clear without text, leaving the cursor on an empty line.
        EXPECT_EQ(stream.text(), "\r\x1b[Kquendrix-search: cutting\r\x1b[K");
    }
    {
        // A plan's cut names each length as it takes it up, on the line already shown.
        testing::MemoryStream stream;
        SlowStepNote note(stream.stream(), true, "cutting", std::chrono::seconds(0));
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!note.shown() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        // The line must be up before the plan is built: an update to a note not yet shown prints
        // nothing, and the first lengths would be missing from the expected text.
        ASSERT_TRUE(note.shown());
        const SearchRequest request{10, 20, 22, std::nullopt, std::nullopt};
        // Constructing the plan does the cutting, and the callback from noteTheCut updates the
        // note on the way. All three updates are therefore written before done() runs.
        const SearchPlan plan(request, std::nullopt, false, noteTheCut(note, request, [] { return false; }));
        note.done();
        const std::string line = "\r\x1b[Kquendrix-search: cutting the search into tasks (length ";
        // Four drawings, the plain text and then lengths 20, 21 and 22, followed by the final
        // clear.
        EXPECT_EQ(stream.text(), "\r\x1b[Kquendrix-search: cutting" + line + "20 of 20 to 22)" + line +
                                     "21 of 20 to 22)" + line + "22 of 20 to 22)\r\x1b[K");
    }
    for (const bool terminal : {true, false}) {
        testing::MemoryStream stream;
        // A step done long before its delay: done() does not wait for the delay, and a note
        // never shown prints nothing where it is told where the step is.
        SlowStepNote note(stream.stream(), terminal, "cutting", std::chrono::hours(1));
        note.update("cutting (length 3 of 1 to 9)");
        note.done();
        EXPECT_FALSE(note.shown());
        EXPECT_EQ(stream.text(), "") << terminal;
    }
}

TEST(SearchCommand, OneAndTwoThreadsPrintTheSame)
{
    // With two threads tasks may finish in another order, yet the hits must still be printed in
    // ascending order. Comparing with the published list as well catches a mistake that both runs
    // share.
    const Outcome one = run({"1", "32", "--threads", "1"});
    const Outcome two = run({"1", "32", "--threads", "2"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(one.out, two.out);
    EXPECT_EQ(lines(one.out), published(1, 32));
}

TEST(SearchCommand, AFailedWriteEndsWithAMessageAndStatusOne)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // This Linux device can be opened for writing, but writes to it fail with the error for a full
    // disk, so the failure appears while results are written and not at the start.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    const Outcome outcome = run({"3", "19"}, {.out = full});
    std::fclose(full);
    EXPECT_EQ(outcome.status, 1);
    // The whole of standard error is compared, so a failed run must not print the usual summary as
    // well.
    EXPECT_EQ(outcome.err, "quendrix-search: cannot write the results: No space left on device\n");
}

/// Time stamps in the C locale while a test runs.
class SearchCommandOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied because the setenv call below may invalidate the pointer from
        // getenv. LC_ALL is the variable to set, as it takes precedence over LANG and the other
        // LC_ variables.
        if (const char* all = std::getenv("LC_ALL")) savedLocale_ = all;
        ::setenv("LC_ALL", "C", 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the old state has to return for later
        // tests. A variable that was unset is removed again, which differs from setting it to an
        // empty value.
        if (savedLocale_)
            ::setenv("LC_ALL", savedLocale_->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

    testing::TempDir directory;

private:
    // Holds no value when LC_ALL was not set before the test.
    std::optional<std::string> savedLocale_;
};

TEST_F(SearchCommandOutput, WritesTheWindowsResultFileFormat)
{
    const std::string path = (directory / "hits.txt").string();
    const Outcome outcome = run({"3", "4", "--output", path});
    EXPECT_EQ(outcome.status, 0);
    // The file holds a stamp, the hits, a second stamp and the closing line, with CR LF line ends
    // throughout. Comparing byte for byte relies on the time being held at one value during run().
    // Without --last the closing number is the largest with UPPER digits, here 9999.
    EXPECT_EQ(testing::readFile(path),
              "03/14/06 - 21:07:33\r\n153\r\n370\r\n371\r\n407\r\n1634\r\n8208\r\n9474\r\n03/14/06 - 21:07:33\r\n"
              "Die letzte Zahl der Berechnung war 9999\r\n");

    // The last number is the last one the search looked at, and holds every digit.
    const std::string wide = (directory / "wide.txt").string();
    // --json changes standard output but not the file. The closing number follows --last here
    // instead of running up to 39 nines.
    EXPECT_EQ(run({"39", "--last", "200000000000000000000000000000000000000", "--json", "--output", wide}).status, 0);
    EXPECT_EQ(
        testing::readFile(wide),
        "03/14/06 - 21:07:33\r\n115132219018763992565095597973971522400\r\n115132219018763992565095597973971522401\r\n"
        "03/14/06 - 21:07:33\r\nDie letzte Zahl der Berechnung war 200000000000000000000000000000000000000\r\n");
}

TEST_F(SearchCommandOutput, NeverOverwritesWithoutForce)
{
    const std::string path = (directory / "hits.txt").string();
    testing::writeFile(path, "keep me\n");
    // The refusal comes before any hit is printed, and the old content has to survive untouched.
    const Outcome refused = run({"3", "--output", path});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "quendrix-search: " + path + " exists; give --force to overwrite it\n");
    EXPECT_EQ(testing::readFile(path), "keep me\n");

    EXPECT_EQ(run({"3", "--output", path, "--force"}).status, 0);
    EXPECT_EQ(testing::readFile(path),
              "03/14/06 - 21:07:33\r\n153\r\n370\r\n371\r\n407\r\n03/14/06 - 21:07:33\r\n"
              "Die letzte Zahl der Berechnung war 999\r\n");
}

TEST_F(SearchCommandOutput, ForceLeavesOnlyTheNewLinesInALongerFile)
{
    const std::string stamp = "03/14/06 - 21:07:33\r\n";
    // What a plain search for three digits writes; it serves both as expected result and as old
    // content.
    const std::string threeDigits = stamp + "153\r\n370\r\n371\r\n407\r\n" + stamp +
                                    "Die letzte Zahl der Berechnung war 999\r\n";
    struct Case {
        const char* what;
        std::string old;  ///< longer than what the search writes over it
        std::vector<std::string> arguments;
        std::string file;
    };
    // Writing over the old bytes without shortening the file would leave a tail behind. In the
    // second row that tail would be the single "!". The last row also shows that --count still
    // writes the file and that no hits leaves the two stamps next to each other.
    const std::vector<Case> cases = {
        {"over an earlier run with more hits",
         stamp + "153\r\n370\r\n371\r\n407\r\n1634\r\n8208\r\n9474\r\n" + stamp +
             "Die letzte Zahl der Berechnung war 9999\r\n",
         {"3"},
         threeDigits},
        {"one byte longer", threeDigits + "!", {"3", "--json"}, threeDigits},
        {"no hits",
         threeDigits,
         {"3", "--first", "154", "--last", "154", "--count"},
         stamp + stamp + "Die letzte Zahl der Berechnung war 154\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (directory / "hits.txt").string();
        // The path is the same for all rows, so the old content is written afresh each time, and
        // --force is needed because the file exists.
        testing::writeFile(path, c.old);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--output", path, "--force"});
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(testing::readFile(path), c.file);
    }
}

TEST_F(SearchCommandOutput, AnUnwritableFileIsReportedBeforeTheSearch)
{
    // The directory "missing" is not created, so opening the file fails. Status 2 and the empty
    // output set this apart from a write that fails during the search.
    const std::string path = (directory / "missing" / "hits.txt").string();
    const Outcome outcome = run({"3", "--output", path});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "quendrix-search: cannot write " + path + ": No such file or directory\n");
}

TEST_F(SearchCommandOutput, AFailedWriteToTheFileEndsWithAMessageAndStatusOne)
{
    // A file-size limit inside the second hit line; the search's output stays in memory.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limit = saved;
    // The stamp line takes 21 bytes and the line for 153 takes 5, together 26, so a limit of 27
    // cuts off after the first byte of 370. Only the soft limit is lowered; it can be raised again
    // up to the unchanged hard limit.
    limit.rlim_cur = 27;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string path = (directory / "hits.txt").string();
    // Writing at the limit also raises SIGXFSZ, whose default action ends the process, so getting
    // the error message depends on that signal being ignored or handled during the run.
    const Outcome outcome = run({"3", "--output", path});
    // The limit applies to the whole process, so it is lifted before any check can write a report
    // to a file.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "quendrix-search: cannot write " + path + ": File too large\n");
    // The 26 bytes of the two whole lines remain; the one byte of the third that still fitted must
    // be gone.
    EXPECT_EQ(testing::readFile(path), "03/14/06 - 21:07:33\r\n153\r\n");  // whole lines only
}

TEST(SearchCommand, HelpAndVersionGoToStandardOutput)
{
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: quendrix-search"), std::string::npos) << help.out;
    // A selection of the options, looked up by name so that the help text can be reworded freely.
    for (const char* option : {"--first", "--last", "--threads", "--json", "--count", "--progress"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");

    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Compared in full, so a new version number has to be entered here too.
    EXPECT_EQ(version.out, "quendrix-search 3.0\n");
}

}  // namespace
}  // namespace quendrix::cli
