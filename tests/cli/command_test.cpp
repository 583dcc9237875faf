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
    // The table's order is kept and 0 goes in front, because the tests compare whole vectors: the
    // table must hold the numbers in the order the search prints them.
    std::vector<std::string> numbers;
    if (lower == 1) numbers.emplace_back("0");
    for (const std::string& number : testing::PublishedNarcissisticNumbers)
        if (number.size() >= lower && number.size() <= upper) numbers.push_back(number);
    return numbers;
}

TEST(SearchCommand, BadInputGetsOneLineAndStatusTwo)
{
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

/// A count as the estimate prints it: 950, 12.3 k, 4.56 M, 7.89 G.
double countOf(const std::string& text)
{
    std::istringstream in(text);
    double value = 0;
    std::string prefix;
    in >> value >> prefix;
    const std::string prefixes = "kMGTPE";
    const std::size_t power = prefix.empty() ? 0 : prefixes.find(prefix[0]) + 1;
    for (std::size_t i = 0; i < power; ++i) value *= 1000;
    return value;
}

// Base ten's complete search examines 10,700,850 digit choices (its journal says so); two seconds
// of descents put the estimate within a few per cent of it, and the interval around it. The
// descents are drawn at random each time: the bounds leave room for chance, and more under the
// sanitizers, which make a descent twenty times as slow and get eight seconds (with two, one run
// in many fell a quarter short on a busy machine).
TEST(EstimateCommand, ComesNearTheChoicesOfTheSearchAndSaysWhatTheyCost)
{
    const std::string seconds = testing::UnderSanitizers ? "8" : "2";
    const Outcome outcome = run({"--estimate", seconds, "--threads", "2"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "quendrix-search: estimating the search of base 10, with 1 to 60 digits for " + seconds +
                               " s on 2 threads\n");
    std::vector<std::string> printed = lines(outcome.out);
    // The sanitizers' few thousand descents, or those of a busy machine, may be decided by a few
    // large ones, as the estimate then says (the test below checks that line).
    if (printed.size() == 5 && printed[2].starts_with("not settled: ")) printed.erase(printed.begin() + 2);
    ASSERT_EQ(printed.size(), 4U) << outcome.out;
    EXPECT_TRUE(printed[0].starts_with("base 10, with 1 to 60 digits: ")) << printed[0];
    std::smatch match;
    ASSERT_TRUE(std::regex_match(printed[1], match,
                                 std::regex("digit choices: ([0-9.]+ M), 95 % interval ([0-9.]+ M) to ([0-9.]+ M), "
                                            "from .* random descents into the tasks")))
        << printed[1];
    const double count = 10'700'850;
    const double slack = testing::UnderSanitizers ? 0.25 : 0.05;
    EXPECT_NEAR(countOf(match[1]) / count, 1.0, slack);
    EXPECT_LE(countOf(match[2]), countOf(match[1]));
    EXPECT_GE(countOf(match[3]), countOf(match[1]));
    EXPECT_LT(countOf(match[2]), count * (1 + slack));
    EXPECT_GT(countOf(match[3]), count * (1 - slack));
    EXPECT_TRUE(std::regex_match(printed[2], std::regex("a choice: [0-9.]+ ns on each of 2 threads, from .* tasks run "
                                                        "whole \\(.* choices\\)")))
        << printed[2];
    EXPECT_TRUE(printed[3].starts_with("core time: ")) << printed[3];
}

// Descents into the long lengths of base 20 are heavy-tailed: a second's worth is decided by a few
// large ones, and the estimate says so instead of vouching for its interval. Those of base 12,
// whose trees are far smaller, settle in a second, and those of base ten's short lengths, which
// every descent counts exactly, agree from the first: the estimate says nothing more.
TEST(EstimateCommand, SaysWhenAFewLargeDescentsDecideIt)
{
    QUENDRIX_SKIP_UNLESS_BASES(12, 20);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--base", "12", "--estimate", "1", "--threads", "2"}, {"3", "10", "--estimate", "1", "--threads", "2"}}) {
        const Outcome settled = run(arguments);
        ASSERT_EQ(settled.status, 0) << settled.err;
        EXPECT_EQ(lines(settled.out).size(), 4U) << settled.out;
    }

    const Outcome outcome = run({"--base", "20", "100", "110", "--estimate", "1", "--threads", "2"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> printed = lines(outcome.out);
    ASSERT_EQ(printed.size(), 5U) << outcome.out;
    EXPECT_TRUE(printed[1].starts_with("digit choices: ")) << printed[1];
    EXPECT_TRUE(std::regex_match(printed[2], std::regex("not settled: a few large descents decide it \\(those into "
                                                        "1[01][0-9] digits count as [0-9]+\\), and the choices may "
                                                        "well be more than its interval says; give more seconds")))
        << printed[2];
}

// An estimate's interval reads in one unit, its middle's, where its ends would take units of
// their own ("653.7 days (547.0 days to 2 years)" before).
TEST(EstimateCommand, DurationsOfAnIntervalTakeTheUnitOfItsMiddle)
{
    constexpr double Day = 86400;
    struct Case {
        double seconds;
        std::optional<double> unitOf;
        const char* text;
    };
    const std::vector<Case> cases = {
        {4.2, std::nullopt, "4.2 s"},
        {95, std::nullopt, "95 s"},
        {4920, std::nullopt, "82 min"},
        {70200, std::nullopt, "19.5 h"},
        {66.1 * Day, std::nullopt, "66.1 days"},
        {760 * Day, std::nullopt, "2.1 years"},
        {40.5 * 365.25 * Day, std::nullopt, "40.5 years"},
        {1234 * 365.25 * Day, std::nullopt, "1.23 k years"},
        {100 * 365.25 * Day, 30 * 365.25 * Day, "100.0 years"},
        {760 * Day, 653.7 * Day, "760.0 days"},
        {547 * Day, 653.7 * Day, "547.0 days"},
        {130, 95, "130 s"},
        {100, 4920, "2 min"},
    };
    for (const Case& c : cases) EXPECT_EQ(durationText(c.seconds, c.unitOf), c.text) << c.seconds;
}

// The ends of an interval are rounded outwards, so that the interval printed holds the one computed
// ("244 k to 245 k" for 244.4 k to 245.4 k before).
TEST(EstimateCommand, TheEndsOfAnIntervalAreRoundedOutwards)
{
    struct Case {
        double value;
        std::string down;
        std::string up;
    };
    const std::vector<Case> counts = {
        {244'400, "244 k", "245 k"},         {245'400, "245 k", "246 k"},
        {9'996'000, "9.99 M", "10.0 M"},     {999'600, "999 k", "1.00 M"},
        {12'340, "12.3 k", "12.4 k"},        {950, "950", "950"},
        {2'450'000'000, "2.45 G", "2.45 G"}, {0.4, "0", "1"},
    };
    for (const Case& c : counts) {
        EXPECT_EQ(countText(c.value, Rounding::Down), c.down) << c.value;
        EXPECT_EQ(countText(c.value, Rounding::Up), c.up) << c.value;
    }
    constexpr double Day = 86400;
    const std::vector<Case> durations = {
        {0.00436, "0.0043 s", "0.0044 s"}, {4.25, "4.2 s", "4.3 s"},    {95.5, "95 s", "96 s"},
        {4950, "82 min", "83 min"},        {70260, "19.5 h", "19.6 h"}, {66.14 * Day, "66.1 days", "66.2 days"},
    };
    for (const Case& c : durations) {
        EXPECT_EQ(durationText(c.value, std::nullopt, Rounding::Down), c.down) << c.value;
        EXPECT_EQ(durationText(c.value, std::nullopt, Rounding::Up), c.up) << c.value;
    }
}

// An unknown option, a third digit count and an option without its value. Only the prefix and the
// single line are checked, so the rest of the wording may change.
TEST(SearchCommand, ArgumentsTheParserRejectsGetOneLineAndStatusTwo)
{
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"3", "--bogus"}, {"3", "4", "5"}, {"3", "--threads"}}) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // rfind from position 0 can match only at the very start, which makes this a prefix check.
        EXPECT_EQ(outcome.err.rfind("quendrix-search: ", 0), 0U) << outcome.err;
        EXPECT_EQ(lines(outcome.err).size(), 1U) << outcome.err;
    }
}

TEST(SearchCommand, PrintsTheHitsInOrderAndASummary)
{
    // The thread count is fixed so that the summary can name it. The 15 hits are 4, 3, 3, 1 and 4
    // for the lengths 3 to 7. regex_match must cover the whole error text, so any extra line fails
    // the test.
    const Outcome outcome = run({"3", "7", "--threads", "2"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(lines(outcome.out), published(3, 7));
    EXPECT_TRUE(
        std::regex_match(outcome.err, std::regex("quendrix-search: 15 narcissistic numbers with 3 to 7 digits in "
                                                 "[0-9]+\\.[0-9]{3} s on 2 threads\n")))
        << outcome.err;

    // Options may come before the digit counts.
    EXPECT_EQ(run({"--threads", "2", "3", "7"}).out, outcome.out);
}

TEST(SearchCommand, TheWholeSearchSaysItIsComplete)
{
    // 60 digits are enough for base 10: the digit powers of a 61-digit number add up to at most 61
    // * 9^61, about 9.9 * 10^59, which is below 10^60, the smallest such number. The 89 hits
    // include 0.
    const Outcome outcome = run({"1", "60"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(lines(outcome.out), published(1, 60));
    EXPECT_EQ(lines(outcome.out).size(), 89U);
    EXPECT_NE(outcome.err.find("89 narcissistic numbers with 1 to 60 digits"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("the search is complete"), std::string::npos) << outcome.err;

    // Reaching 60 digits is not enough: without the lengths 1 and 2 the search must not call
    // itself complete.
    const Outcome partial = run({"3", "60"});
    EXPECT_EQ(partial.err.find("complete"), std::string::npos) << partial.err;
}

TEST(SearchCommand, JsonLinesParseBackToTheSameNumbers)
{
    const Outcome text = run({"1", "25"});
    const Outcome json = run({"1", "25", "--json"});
    EXPECT_EQ(json.status, 0);
    // The raw string needs its own delimiter, since the pattern contains a parenthesis followed by
    // a quote, which would end a plain one.
    const std::regex object(R"re(\{"base":10,"digits":([0-9]+),"number":"([0-9]+)","written":"([0-9]+)"\})re");
    std::vector<std::string> numbers;
    for (const std::string& line : lines(json.out)) {
        std::smatch match;
        // ASSERT rather than EXPECT: the groups read below hold nothing useful after a failed
        // match.
        ASSERT_TRUE(std::regex_match(line, match, object)) << line;
        numbers.push_back(match[2]);
        EXPECT_EQ(std::stoul(match[1]), match[2].length()) << line;
        // In base 10 the value and its written form are the same digits.
        EXPECT_EQ(match[3], match[2]) << line;
    }
    EXPECT_EQ(numbers, lines(text.out));
    EXPECT_EQ(numbers, published(1, 25));
}

TEST(SearchCommand, CountPrintsOnlyTheNumberOfHits)
{
    // 41 counts the hits from 153 up to the four with 19 digits. No two-digit number qualifies, so
    // the last case shows that an empty result still prints a 0.
    EXPECT_EQ(run({"3", "19", "--count"}).out, "41\n");
    EXPECT_EQ(run({"3", "19", "--count", "--json"}).out, "{\"count\":41}\n");
    EXPECT_EQ(run({"2", "--count"}).out, "0\n");
}

TEST(SearchCommand, BoundsLimitTheNumbers)
{
    // Both bounds belong to the range: --first 371 keeps 371 and drops 370, --last 9474 keeps the
    // largest four-digit hit. 9475 to 54747 is the gap before the next hit, 54748. The 39-digit
    // bound lies far beyond 64 bits and parts two hits that differ by one, so a bound that lost
    // precision would show.
    EXPECT_EQ(lines(run({"3", "--first", "371"}).out), (std::vector<std::string>{"371", "407"}));
    EXPECT_EQ(lines(run({"3", "5", "--last", "9474"}).out), published(3, 4));
    EXPECT_EQ(run({"3", "5", "--first", "9475", "--last", "54747"}).out, "");
    EXPECT_EQ(lines(run({"1", "39", "--first", "115132219018763992565095597973971522401"}).out),
              (std::vector<std::string>{"115132219018763992565095597973971522401"}));
}

TEST(SearchCommand, EqualBoundsAreARangeOfOneNumber)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string summary;
    };
    const std::string wide = "115132219018763992565095597973971522401";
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
        // The summary goes into the pattern as it stands, which works because it holds no
        // character special to a regex. The number of threads is left to the command here, hence
        // the optional plural.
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
    // Each pair is only one apart, the last in the final digit of 39, so a comparison that rounded
    // would take the bounds as equal and accept them.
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
    // The plus after the space lets the percentage be padded to a fixed width. The 25 lengths are
    // those of the range 1 to 25 searched below.
    const std::string state = "searching: +[0-9]+% done, [0-9]+ of 25 lengths reported, [0-9]+ of [0-9]+ tasks";
    const std::regex summaryOnly(summary);
    // ESC [ K erases to the end of the line, so a shorter text leaves nothing of a longer one
    // behind. The open tail accepts further details but stops at a line end, so two lines cannot
    // pass as one.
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
            // Three pieces at least: the empty one before the first carriage return, one progress
            // line and the summary. Splitting at carriage returns leaves the summary its newline,
            // which the pattern expects.
            return pieces.size() >= 3 && pieces.front().empty() &&
                   eachMatches(pieces.begin() + 1, pieces.end() - 1, progressDrawn) &&
                   std::regex_match(pieces.back(), summaryDrawn);
        }
        case Shown::AsLogLines: {
            const std::vector<std::string> logged = lines(err);
            // Here the split takes the newlines away, so the final one is checked on the text
            // itself and put back for the summary pattern.
            return logged.size() >= 2 && err.ends_with('\n') &&
                   eachMatches(logged.begin(), logged.end() - 1, progressLogged) &&
                   std::regex_match(logged.back() + "\n", summaryOnly);
        }
        case Shown::None:
            break;
        }
        // With no progress the summary must be the whole error text; a single progress line makes
        // the match fail.
        return std::regex_match(err, summaryOnly);
    };
    for (const auto& c : cases) {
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
        ASSERT_TRUE(note.shown());
        note.done();
        EXPECT_FALSE(note.shown());
        EXPECT_EQ(stream.text(), "\r\x1b[Kquendrix-search: cutting\r\x1b[K");
    }
    {
        // A plan's cut names each length as it takes it up, on the line already shown.
        testing::MemoryStream stream;
        SlowStepNote note(stream.stream(), true, "cutting", std::chrono::seconds(0));
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!note.shown() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_TRUE(note.shown());
        const SearchRequest request{10, 20, 22, std::nullopt, std::nullopt};
        const SearchPlan plan(request, std::nullopt, false, noteTheCut(note, request, [] { return false; }));
        note.done();
        const std::string line = "\r\x1b[Kquendrix-search: cutting the search into tasks (length ";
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
    // Comparing the two runs shows that the order does not depend on which thread finishes first;
    // the published list also catches a mistake that both share.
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
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // /dev/full opens normally but fails every write with ENOSPC. The 41 short lines fit into a
    // usual stdio buffer, so the error may appear only on flushing, and the command must notice it
    // there too. The exact error text also rules out a summary after the failure.
    const Outcome outcome = run({"3", "19"}, {.out = full});
    std::fclose(full);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "quendrix-search: cannot write the results: No space left on device\n");
}

/// Time stamps in the C locale while a test runs.
class SearchCommandOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string before setenv, which may invalidate the pointer from getenv. An
        // unset variable leaves the optional empty, so that TearDown can unset it again instead of
        // setting it to something. LC_ALL is used because it outranks LC_TIME and LANG.
        if (const char* all = std::getenv("LC_ALL")) savedLocale_ = all;
        ::setenv("LC_ALL", "C", 1);
    }
    void TearDown() override
    {
        if (savedLocale_)
            ::setenv("LC_ALL", savedLocale_->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

    testing::TempDir directory;

private:
    std::optional<std::string> savedLocale_;
};

TEST_F(SearchCommandOutput, WritesTheWindowsResultFileFormat)
{
    const std::string path = (directory / "hits.txt").string();
    // The closing line names 9999, the end of the four-digit range, although the last hit is 9474.
    const Outcome outcome = run({"3", "4", "--output", path});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(testing::readFile(path),
              "03/14/06 - 21:07:33\r\n153\r\n370\r\n371\r\n407\r\n1634\r\n8208\r\n9474\r\n03/14/06 - 21:07:33\r\n"
              "Die letzte Zahl der Berechnung war 9999\r\n");

    // The last number is the last one the search looked at, and holds every digit.
    const std::string wide = (directory / "wide.txt").string();
    // --json has no effect on the file, which keeps its plain lines.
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
    // The refusal comes before any search output, and the old content must survive it byte for
    // byte.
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
    const std::string threeDigits = stamp + "153\r\n370\r\n371\r\n407\r\n" + stamp +
                                    "Die letzte Zahl der Berechnung war 999\r\n";
    struct Case {
        const char* what;
        std::string old;  ///< longer than what the search writes over it
        std::vector<std::string> arguments;
        std::string file;
    };
    // Each old file is longer than its replacement, so writing over it without truncating would
    // leave a tail. In the first case 121 bytes give way to 102, in the last 102 to 82. The last
    // case also shows that --count still writes the file, with the two stamps next to each other
    // when there are no hits.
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
    // The parent directory does not exist and must not be created. The status is 2, as nothing has
    // been searched yet.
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
    // The stamp line takes 21 bytes and "153" with its line end 5, so 26 bytes are whole lines.
    // The limit of 27 lets one byte of the next line through before the write fails with EFBIG,
    // and that byte must be cut off again. Only the soft limit is lowered, so that it can be
    // raised again without privileges.
    limit.rlim_cur = 27;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string path = (directory / "hits.txt").string();
    const Outcome outcome = run({"3", "--output", path});
    // The limit holds for the whole process, so it is lifted before the checks, whose failure
    // could otherwise leave it in force for later tests.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "quendrix-search: cannot write " + path + ": File too large\n");
    EXPECT_EQ(testing::readFile(path), "03/14/06 - 21:07:33\r\n153\r\n");  // whole lines only
}

TEST(SearchCommand, HelpAndVersionGoToStandardOutput)
{
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: quendrix-search"), std::string::npos) << help.out;
    // Only the presence of these options is checked, so the help can be reworded freely.
    for (const char* option : {"--first", "--last", "--threads", "--json", "--count", "--progress"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");

    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quendrix-search 3.0\n");
}

}  // namespace
}  // namespace quendrix::cli

// A main of its own lets the check for the needed bases run before any test. When it asks to skip,
// the program ends with 0 and counts as passed; otherwise the result of RUN_ALL_TESTS must be
// returned, as it alone reports failures.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The command's tests search these bases throughout.
    if (quendrix::testing::skipAllUnlessBases({2, 7, 10, 16})) return 0;
    return RUN_ALL_TESTS();
}
