/*
 * Tests the path from the user's input to a finished scan, without window or file. computeRange()
 * turns digit counts, an optional start text and the step choice into a range with an exclusive
 * end; a scan passes its hits to a sink and returns their count and the number at which it
 * stopped, from which lastNumber() derives the last one covered. Many cases run through both the
 * fast search and the slow reference, so a difference between them fails a test. The text of the
 * error box is checked at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/oracles.h"
#include "window/run/error_text.h"
#include "window/run/run_range.h"

namespace quendrix {
namespace {

using namespace quendrix::testing;

using Hits = std::vector<std::string>;

struct Outcome {
    Hits hits;
    ScanResult result;
};

using ScanFunction = ScanResult (*)(const SearchRange&, const ResultSink&);

struct NamedScan {
    const char* name;
    ScanFunction function;
};

/// The fast search and the per-candidate reference: every behaviour of a run holds for both.
const NamedScan BothScans[] = {{"fast search", scan}, {"reference", scanEachCandidate}};

// Uses the reference unless told otherwise, so ranges passed without a scan function should be
// small.
Outcome runScan(const SearchRange& range, ScanFunction scanFunction = scanEachCandidate)
{
    Outcome outcome;
    // Copies the hit into a string, since the view need not stay valid after the sink returns.
    outcome.result = scanFunction(range, [&](std::string_view hit) { outcome.hits.emplace_back(hit); });
    return outcome;
}

// Computes a full range without a step, then scans it. A rejected start text is not reported here;
// the scan would simply begin at the lower count.
Outcome runSearch(ScanFunction scanFunction, DigitCount lower, DigitCount upper, std::optional<std::string> start,
                  std::string separator = ",")
{
    const ComputedRange computed = computeRange(lower, upper, start, false, separator);
    return runScan(computed.range, scanFunction);
}

using testing::pow10;

struct CountsCase {
    DigitCount lower;
    DigitCount upper;
    Hits hits;
};

// The power is the digit count of the number itself, not of the range: in 3..4, 153 is summed with
// cubes and 1634 with fourth powers, 1 + 1296 + 81 + 256. The number handed back is the exclusive
// end, 10000 for an upper count of 4.
TEST(Scan, BothScansFindEveryNarcissisticNumberOfTheDigitCounts)
{
    const std::vector<CountsCase> cases = {
        {3, 3, {"153", "370", "371", "407"}},
        {3, 4, {"153", "370", "371", "407", "1634", "8208", "9474"}},
        {5, 5, {"54748", "92727", "93084"}},
        {6, 6, {"548834"}},
        {7, 7, {"1741725", "4210818", "9800817", "9926315"}},
    };
    for (const auto& [name, scanFunction] : BothScans) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.lower) + ".." + std::to_string(c.upper));
            const Outcome outcome = runScan(computeRange(c.lower, c.upper, std::nullopt, false, ",").range,
                                            scanFunction);
            EXPECT_EQ(outcome.hits, c.hits);
            EXPECT_EQ(outcome.result.foundCount, c.hits.size());
            EXPECT_EQ(outcome.result.handedBack, pow10(c.upper));
        }
    }
}

TEST(ReferenceScan, IsExactAmongNineteenDigitNumbers)
{
    // 4929273885928088826 is the largest narcissistic number with 19 digits; both its
    // candidate and its digit-power sum lie above 2^63.
    const Wide hit = static_cast<Wide>(4929273885928088826ULL);
    // The reference tests each candidate, so a window of 1000 numbers around the hit keeps this
    // quick.
    EXPECT_EQ(runScan({hit - 500, hit + 500}).hits, Hits{"4929273885928088826"});

    // The last thousand numbers of 19 digits lie above 2^63, so signed 64-bit arithmetic would
    // overflow here.
    const Outcome top = runScan({pow10(19) - 1000, pow10(19)});
    EXPECT_TRUE(top.hits.empty());
    EXPECT_EQ(lastNumber(top.result.handedBack), 9999999999999999999ULL);
}

// The range runs from 10^(lower - 1) to 10^upper, and a step ends it after StepSize numbers if
// that comes first. From 500000000000 a step ends at 600000000000. For 3..11 it would end at 100 +
// 10^11, so the natural end 10^11 wins.
TEST(ComputeRange, CoversTheDigitCountsAndCapsSteps)
{
    struct Case {
        DigitCount lower, upper;
        std::optional<std::string> start;
        bool step;
        Wide expectedStart, expectedEnd;
    };
    const std::vector<Case> cases = {
        {3, 3, std::nullopt, false, 100, 1000},
        {19, 19, std::nullopt, false, pow10(18), pow10(19)},
        {5, 3, std::nullopt, false, 10000, 1000},  // typed counts out of order: empty range
        {3, 19, std::nullopt, true, 100, 100 + static_cast<Wide>(StepSize)},
        {3, 11, std::nullopt, true, 100, pow10(11)},  // the natural end comes first
        {12, 19, std::string("500000000000"), true, 500'000'000'000LL, 600'000'000'000LL},
        {3, 19, std::string("9999999999999999999"), true, static_cast<Wide>(9999999999999999999ULL), pow10(19)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + ".." + std::to_string(c.upper) + " " + c.start.value_or("-"));
        const ComputedRange computed = computeRange(c.lower, c.upper, c.start, c.step, ",");
        EXPECT_FALSE(computed.startRejected);
        EXPECT_EQ(computed.range.start, c.expectedStart);
        EXPECT_EQ(computed.range.end, c.expectedEnd);
    }
}

// Length is checked before content: "abc" is rejected for 4..6 because it has three characters,
// not because it is no number. With counts of 5 and 3 no length can fit, and "4444" is both too
// short and too long. A rejection is no error; the range falls back to the lowest number of the
// lower count.
TEST(ComputeRange, RejectsStartTextsOfTheWrongLength)
{
    struct Case {
        DigitCount lower, upper;
        std::string text;
    };
    const std::vector<Case> cases = {
        {3, 3, "99"}, {3, 3, "1000"}, {4, 6, "abc"}, {3, 3, "  1 "}, {3, 3, ""}, {5, 3, "4444"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ComputedRange computed = computeRange(c.lower, c.upper, c.text, false, ",");
        EXPECT_TRUE(computed.startRejected);
        EXPECT_EQ(computed.range.start, pow10(c.lower - 1));
    }
}

TEST(ComputeRange, CountsCharactersNotBytes)
{
    // "ä1" is two characters (three bytes): too short for three digits, not a wrong number.
    EXPECT_TRUE(computeRange(3, 3, std::string("ä1"), false, ",").startRejected);
    // "ä12" has three characters but four bytes. Counting bytes would reject it as too long;
    // counted properly it passes and then fails to convert.
    EXPECT_THROW(computeRange(3, 3, std::string("ä12"), false, ","), RunError);
}

// The length check sees the typed characters, while the scan starts at their value. "001" has
// three characters and starts at 1, so the single digits are found too, each being its own first
// power, and "000" adds 0. "37e1" means 370, and the start itself is examined.
TEST(StartNumber, LeadingZerosAndFractionsChooseTheFirstCandidate)
{
    struct Case {
        DigitCount lower, upper;
        std::string text;
        std::string separator;
        Hits hits;
    };
    const Hits oneToNine = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    Hits thirteen = oneToNine;
    thirteen.insert(thirteen.end(), {"153", "370", "371", "407"});
    Hits fourteen = {"0"};
    fourteen.insert(fourteen.end(), thirteen.begin(), thirteen.end());

    const std::vector<Case> cases = {
        {3, 4, "0153", ",", {"153", "370", "371", "407", "1634", "8208", "9474"}},
        {3, 3, "001", ",", thirteen},
        {3, 3, "000", ",", fourteen},
        // A fraction starts at the next whole number: 371 is found, 6688 is never listed.
        {3, 5, "370,5", ",", {"371", "407", "1634", "8208", "9474", "54748", "92727", "93084"}},
        {3, 5, "370.5", ".", {"371", "407", "1634", "8208", "9474", "54748", "92727", "93084"}},
        {4, 6, "6687,6", ",", {"8208", "9474", "54748", "92727", "93084", "548834"}},
        {3, 4, "37e1", ",", {"370", "371", "407", "1634", "8208", "9474"}},
    };
    for (const auto& [name, scanFunction] : BothScans) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.text);
            const Outcome outcome = runSearch(scanFunction, c.lower, c.upper, c.text, c.separator);
            EXPECT_EQ(outcome.hits, c.hits);
            EXPECT_EQ(outcome.result.foundCount, c.hits.size());
        }
    }
}

// "9e9" passes as three characters but lies far above the end, 1000. The start is handed back
// unchanged, and the last number is still one below it although nothing was scanned.
TEST(StartNumber, AboveTheEndExaminesNothing)
{
    for (const auto& [name, scanFunction] : BothScans) {
        SCOPED_TRACE(name);
        const Outcome outcome = runSearch(scanFunction, 3, 3, "9e9");
        EXPECT_TRUE(outcome.hits.empty());
        EXPECT_EQ(outcome.result.foundCount, 0);
        EXPECT_EQ(outcome.result.handedBack, Wide{9'000'000'000LL});
        EXPECT_EQ(lastNumber(outcome.result.handedBack), 8'999'999'999ULL);
    }
}

// 1e20 comes back as 2^64 itself. The scan completes without an error; only asking for the last
// number fails.
TEST(StartNumber, OfTwoToThe64OrMoreHasNoLastNumber)
{
    for (const auto& [name, scanFunction] : BothScans) {
        SCOPED_TRACE(name);
        const Outcome outcome = runSearch(scanFunction, 3, 4, "1e20");
        EXPECT_TRUE(outcome.hits.empty());
        EXPECT_EQ(outcome.result.handedBack, TwoToThe64);
        try {
            lastNumber(outcome.result.handedBack);
            FAIL() << "expected an error";
        } catch (const RunError& error) {
            EXPECT_EQ(error.text(), "Ungültige Gleitkommaoperation");
        }
    }
}

// The texts have three or four characters and so pass the length check for 3..4.
TEST(StartNumber, NegativeEndsTheRunAtItsFirstCandidate)
{
    for (const auto& [name, scanFunction] : BothScans) {
        for (const std::string text : {"-12", "-1e9", "-1,5"}) {
            SCOPED_TRACE(std::string(name) + " " + text);
            // Declared outside the try block so that it can be inspected after the exception; no
            // hit may reach the sink before the error.
            Hits hits;
            try {
                scanFunction(computeRange(3, 4, text, false, ",").range,
                             [&](std::string_view hit) { hits.emplace_back(hit); });
                ADD_FAILURE() << "expected an error";
            } catch (const RunError& error) {
                EXPECT_EQ(error.text(), "'-' ist kein gültiger Integerwert");
            }
            EXPECT_TRUE(hits.empty());
        }
    }
}

// A full stop is added when the last character sorts above '.', whose code is 46. '-' is 45 and
// gets none, while '2' at 50 and '?' at 63 do. An empty text stays empty.
TEST(ErrorBoxText, AppendsAFullStopUnlessTheTextEndsInPunctuation)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Dateizugriff verweigert", "Dateizugriff verweigert."},
        {"'abc' ist kein gültiger Gleitkommawert", "'abc' ist kein gültiger Gleitkommawert."},
        {"", ""},
        {"Fertig.", "Fertig."},
        {"Wirklich?", "Wirklich?."},  // '?' sorts above '.'
        {"Ende -", "Ende -"},
        {"E/A-Fehler 112", "E/A-Fehler 112."},
        {"Größe", "Größe."},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(errorBoxText(message), shown) << message;
}

}  // namespace
}  // namespace quendrix
