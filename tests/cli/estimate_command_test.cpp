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

using testing::lines;
using testing::Outcome;
using testing::run;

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
    // Seconds enough to settle on a busy machine too, where a second draws only some thousand descents.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--base", "12", "--estimate", "4", "--threads", "2"}, {"3", "10", "--estimate", "1", "--threads", "2"}}) {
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

}  // namespace
}  // namespace quendrix::cli
