/*
 * Checks how the search command treats number bases other than ten, from refused arguments to the
 * form in which hits are printed. Each test runs the command in full and looks only at its exit
 * status, standard output and standard error. Where formats are compared, a plain decimal run
 * gives the reference list, and the other formats are read back into Natural values that must
 * equal it in order and count. Two readers undo the written digits: one for bases with a character
 * per digit, one for comma-separated digit values. The tests share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <boost/crc.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "engine/core/numbers.h"
#include "support/bases.h"
#include "support/command_run.h"
#include "support/oracles.h"
#include "support/test_support.h"

namespace quendrix::cli {
namespace {

using testing::expectBadInput;
using testing::lines;
using testing::Outcome;
using testing::run;

// Reads left to right, multiplying by the base before adding each digit: "1A3" in base 16 goes 1,
// 26, 419. An empty string gives 0. A digit too large for the base is reported but does not stop
// the loop, so the value returned after such a failure means nothing.
Natural fromBase(const std::string& written, unsigned base)
{
    Natural value = 0;
    for (const char c : written) {
        // Capitals come after '9' in ASCII, so one comparison tells the two ranges apart. 'A'
        // gives 10, while a lower-case 'a' would give 42 and fail the check below.
        const unsigned digit = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'A' + 10);
        EXPECT_LT(digit, base) << written;
        value = value * base + digit;
    }
    return value;
}

TEST(SearchCommandBases, BadInputGetsOneLineAndStatusTwo)
{
    // Several cases sit just past a limit: bases 1 and 1025, 204 digits where 203 is the longest,
    // 88 where 87 is. 256 is 16 * 16, written 100 in base 16, and so the smallest number with too
    // many digits for an UPPER of 2.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--base", "1"}, "--base must be a base from 2 to 1024, not '1'"},
        {{"--base", "1025"}, "--base must be a base from 2 to 1024, not '1025'"},
        {{"--base", "01024"}, "--base must be a base from 2 to 1024, not '01024'"},
        {{"--base", "zehn"}, "--base must be a base from 2 to 1024, not 'zehn'"},
        {{"--base", "1024", "204"},
         "LOWER must be a digit count from 1 to 203 in base 1024, the longest this program searches there, not '204'"},
        {{"--base", "60", "2", "400"},
         "UPPER must be a digit count from 1 to 346 in base 60, the longest this program searches there, not '400'"},
        {{"--base", "1024"},
         "a complete search of base 1024 would take lengths up to 17068, and this program searches up to 203 there: "
         "give the digit counts to search, e.g. 'quendrix-search --base 1024 1 4', and --estimate to learn what more "
         "would cost"},
        {{"--base", "100", "3", "--split", "6"},
         "split version 6 cuts no base above 36: bases from 37 on are cut by version 7 and later"},
        {{"--base", "13", "88"}, "LOWER must be a digit count from 1 to 87 in base 13, not '88'"},
        {{"--base", "2", "1", "3"}, "UPPER must be a digit count from 1 to 2 in base 2, not '3'"},
        {{"--base", "16", "2", "--last", "256"}, "--last 256 has 3 digits in base 16, more than UPPER (2)"},
        {{"3", "--format", "xml"}, "--format must be decimal, digits, json or bfile, not 'xml'"},
        {{"3", "--format", "bfile", "--json"}, "--json and --format bfile contradict each other"},
        {{"3", "--shard", "8/8"}, "--shard must be I/N with 0 <= I < N, not '8/8'"},
        {{"3", "--shard", "1"}, "--shard must be I/N with 0 <= I < N, not '1'"},
        {{"3", "--shard", "-1/4"}, "--shard must be I/N with 0 <= I < N, not '-1/4'"},
    };
    expectBadInput(cases);
}

TEST(SearchCommandBases, TheCompleteSearchOfABaseSaysSo)
{
    // Without digit counts the command takes every length of the base, here 1 to 35, and only then
    // can it call the search complete.
    const Outcome outcome = run({"--base", "7"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(lines(outcome.out).size(), 60U);  // 0 and the 59 positive ones
    EXPECT_NE(outcome.err.find("60 narcissistic numbers in base 7 with 1 to 35 digits"), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("the search is complete: no narcissistic number in base 7 has more than 35 digits"),
              std::string::npos)
        << outcome.err;
}

TEST(SearchCommandBases, EveryFormatReadsBackToTheSameNumbers)
{
    // Starting at one digit makes 0 the first hit, which the b-file comparison below relies on
    // when it skips the first number.
    const std::vector<std::string> search = {"--base", "16", "1", "12"};
    const Outcome decimal = run(search);
    ASSERT_EQ(decimal.status, 0);
    std::vector<Natural> numbers;
    for (const std::string& line : lines(decimal.out)) numbers.emplace_back(line);
    // Keeps the comparisons below from passing on empty lists. The one-digit numbers 0 to 15 are
    // only 16 hits, so longer ones must be there too.
    ASSERT_GT(numbers.size(), 20U);

    std::vector<std::string> arguments = search;
    arguments.insert(arguments.end(), {"--format", "digits"});
    std::vector<Natural> fromDigits;
    for (const std::string& line : lines(run(arguments).out)) {
        EXPECT_TRUE(std::regex_match(line, std::regex("[0-9A-F]+"))) << line;
        fromDigits.push_back(fromBase(line, 16));
    }
    EXPECT_EQ(fromDigits, numbers);

    arguments = search;
    arguments.insert(arguments.end(), {"--format", "bfile"});
    std::vector<Natural> fromBfile;
    std::size_t index = 0;
    for (const std::string& line : lines(run(arguments).out)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, std::regex("([0-9]+) ([0-9]+)"))) << line;
        // The index is raised before it is compared, so terms must count 1, 2, 3 without a gap or
        // a repeat.
        EXPECT_EQ(std::stoul(match[1]), ++index);
        fromBfile.emplace_back(match[2].str());
    }
    // A b-file holds the positive terms only.
    EXPECT_EQ(fromBfile, std::vector<Natural>(numbers.begin() + 1, numbers.end()));

    arguments = search;
    arguments.push_back("--json");
    // The raw string needs its own delimiter, because the pattern itself contains a parenthesis
    // followed by a quote.
    const std::regex object(R"re(\{"base":16,"digits":([0-9]+),"number":"([0-9]+)","written":"([0-9A-F]+)"\})re");
    std::vector<Natural> fromJson;
    for (const std::string& line : lines(run(arguments).out)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, object)) << line;
        fromJson.emplace_back(match[2].str());
        EXPECT_EQ(fromBase(match[3], 16), fromJson.back());
        // In base 16 each digit is one character, so the length of "written" is the digit count.
        EXPECT_EQ(std::stoul(match[1]), match[3].length());
    }
    EXPECT_EQ(fromJson, numbers);
}

}  // namespace
}  // namespace quendrix::cli

namespace quendrix::cli {
namespace {

/// A number written as the digits format writes it above base 36: the digits' values, commas between.
Natural fromDigitValues(const std::string& written, unsigned base)
{
    Natural value = 0;
    std::istringstream digits(written);
    // "18,28" in base 60 is read as 18, then 18 * 60 + 28 = 1108.
    for (std::string digit; std::getline(digits, digit, ',');) {
        // Refuses leading zeros, which the conversion below would accept silently.
        EXPECT_TRUE(std::regex_match(digit, std::regex("0|[1-9][0-9]*"))) << written;
        EXPECT_LT(std::stoul(digit), base) << written;
        value = value * base + std::stoul(digit);
    }
    return value;
}

// Above base 36 the digits format writes the digits' values in decimal, commas between, as the
// literature does (1108 in base 60 is 18,28), and JSON's "written" holds the same; every other
// format is decimal. Every hit is the sum of its digits' powers.
TEST(SearchCommandBases, BasesAbove36WriteTheirDigitsAsDecimalValues)
{
    // Both hits check by hand: 18² + 28² = 324 + 784 = 1108, and 42² + 28² = 1764 + 784 = 2548.
    const Outcome two = run({"--base", "60", "2", "--format", "digits"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(lines(two.out), (std::vector<std::string>{"18,28", "42,28"}));
    EXPECT_EQ(lines(run({"--base", "60", "2"}).out), (std::vector<std::string>{"1108", "2548"}));

    // 37 is the first base written with commas and 1024 the largest the command accepts.
    for (const unsigned base : {37U, 100U, 1024U}) {
        SCOPED_TRACE(base);
        const std::vector<std::string> search = {"--base", std::to_string(base), "1", "3"};
        const Outcome decimal = run(search);
        ASSERT_EQ(decimal.status, 0) << decimal.err;
        std::vector<Natural> numbers;
        for (const std::string& line : lines(decimal.out)) numbers.emplace_back(line);
        ASSERT_GT(numbers.size(), base);  // every number of one digit, and more
        for (const Natural& number : numbers) EXPECT_TRUE(testing::isNarcissistic(number, base)) << number;

        std::vector<std::string> arguments = search;
        arguments.push_back("--json");
        const std::regex object("\\{\"base\":" + std::to_string(base) +
                                ",\"digits\":([0-9]+),\"number\":\"([0-9]+)\",\"written\":\"([0-9,]+)\"\\}");
        std::vector<Natural> fromJson;
        for (const std::string& line : lines(run(arguments).out)) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, object)) << line;
            fromJson.emplace_back(match[2].str());
            EXPECT_EQ(fromDigitValues(match[3], base), fromJson.back());
            const std::string written = match[3];
            // Digits here may take several characters, so the commas are counted instead of the
            // length: "18,28" has one comma and two digits.
            EXPECT_EQ(std::stoul(match[1]), std::count(written.begin(), written.end(), ',') + 1U) << line;
        }
        EXPECT_EQ(fromJson, numbers);
    }
}

}  // namespace
}  // namespace quendrix::cli
