/*
 * Turns digit counts and an optional start text into a range whose end is exclusive, then looks in
 * it for numbers equal to the sum of their digits, each raised to the number of digits. Both scans
 * go through scanRange and differ only in the walk they pass: one tests number after number, the
 * other asks the engine for all hits at once. A completed scan hands back the range's end, and
 * lastNumber gives the number before it.
 */
#include "run/range_scan.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/range_search.h"
#include "run/start_number.h"

namespace quendrix {
namespace {

Wide powerOfTen(int exponent)
{
    Wide value = 1;
    for (int i = 0; i < exponent; ++i) value *= 10;
    return value;
}

}  // namespace

ComputedRange computeRange(DigitCount lower, DigitCount upper, const std::optional<std::string>& startText,
                           bool stepMode, std::string_view decimalSeparator)
{
    if (lower < 3 || lower > 19 || upper < 3 || upper > 19)
        throw std::invalid_argument("digit counts must lie between 3 and 19");

    ComputedRange result;
    // Counts 3 and 5 give 100 up to, but not including, 100000. With lower above upper, say 5 and
    // 3, start 10000 lies past end 1000, and a scan examines nothing.
    result.range.start = powerOfTen(lower - 1);
    result.range.end = powerOfTen(upper);

    if (startText) {
        const std::size_t length = characterCount(*startText);
        if (length < static_cast<std::size_t>(lower) || length > static_cast<std::size_t>(upper))
            result.startRejected = true;
        else
            result.range.start = parseStartNumber(*startText, decimalSeparator);
    }

    // The step is measured from the start that the text may have set, so this must follow the
    // parsing.
    if (stepMode && result.range.end >= result.range.start + static_cast<Wide>(StepSize))
        result.range.end = result.range.start + static_cast<Wide>(StepSize);
    return result;
}

namespace {

/// What both scans share: an empty range examines nothing, a negative start fails at its first
/// candidate (whose text begins with "-"), and a scan that completes hands back the end.
/// `walk` reports every hit in [first, end) to the sink it is given.
ScanResult scanRange(const SearchRange& range, const ResultSink& sink,
                     void (*walk)(std::uint64_t first, std::uint64_t end, const ResultSink& sink))
{
    ScanResult result;
    result.handedBack = range.start;
    if (range.start >= range.end) return result;
    if (range.start < 0) throw RunError("'-' ist kein gültiger Integerwert");

    walk(static_cast<std::uint64_t>(range.start), static_cast<std::uint64_t>(range.end), [&](std::string_view hit) {
        sink(hit);
        ++result.foundCount;
    });
    result.handedBack = range.end;
    return result;
}

void walkEachCandidate(std::uint64_t candidate, std::uint64_t end, const ResultSink& sink)
{
    // The candidate's decimal digits, most significant first, carried from one candidate to the next.
    std::array<char, 20> digits{};
    int length = 0;
    for (std::uint64_t rest = candidate;; rest /= 10) {
        digits[static_cast<std::size_t>(length++)] = static_cast<char>('0' + rest % 10);
        if (rest < 10) break;
    }
    std::reverse(digits.begin(), digits.begin() + length);

    std::array<std::uint64_t, 10> powers{};
    const auto preparePowers = [&] {
        for (std::uint64_t d = 0; d < 10; ++d) {
            std::uint64_t power = 1;
            for (int i = 0; i < length; ++i) power *= d;
            powers[d] = d == 0 ? 0 : power;
        }
    };
    preparePowers();

    for (; candidate < end; ++candidate) {
        // Partial sums stay below candidate + 9^19 < 2^64, so nothing overflows.
        std::uint64_t sum = 0;
        // For 153 the sum is 1 + 125 + 27 = 153, a hit; 154 gives 1 + 125 + 64 = 190. No term is
        // negative, so a sum past the candidate cannot come back to it and the rest need not be
        // added.
        for (int i = 0; i < length; ++i) {
            sum += powers[static_cast<std::size_t>(digits[static_cast<std::size_t>(i)] - '0')];
            if (candidate < sum) break;
        }
        if (sum == candidate) sink(std::string_view(digits.data(), static_cast<std::size_t>(length)));

        int position = length - 1;
        while (position >= 0 && digits[static_cast<std::size_t>(position)] == '9')
            digits[static_cast<std::size_t>(position--)] = '0';
        if (position >= 0) {
            ++digits[static_cast<std::size_t>(position)];
        } else {
            // All digits were 9: 999 has become 000, and a leading 1 with one more 0 makes 1000.
            // The powers depend on the length, so they are worked out anew.
            digits[0] = '1';
            digits[static_cast<std::size_t>(length++)] = '0';
            preparePowers();
        }
    }
}

void walkMultisets(std::uint64_t first, std::uint64_t end, const ResultSink& sink)
{
    std::vector<std::uint64_t> hits;
    // The last number is passed inclusively. The subtraction cannot wrap, since scanRange lets
    // through only a start of at least 0 that lies below the end.
    findNarcissisticNumbers(first, end - 1, hits);
    for (const std::uint64_t hit : hits) sink(std::to_string(hit));
}

}  // namespace

ScanResult scanEachCandidate(const SearchRange& range, const ResultSink& sink)
{
    return scanRange(range, sink, walkEachCandidate);
}

ScanResult scan(const SearchRange& range, const ResultSink& sink) { return scanRange(range, sink, walkMultisets); }

// A scan that ended at 1000 gives 999. A value below 1 has no number of the unsigned result type
// before it, so it throws.
std::uint64_t lastNumber(Wide handedBack)
{
    if (handedBack >= TwoToThe64 || handedBack < 1) throw RunError("Ungültige Gleitkommaoperation");
    return static_cast<std::uint64_t>(handedBack - 1);
}

}  // namespace quendrix
