/*
 * Turns digit counts and an optional typed start into a half-open range, searches it, and names
 * the last number covered. The range from computeRange() feeds scan(), whose handedBack value
 * feeds lastNumber(). Bounds stay in Wide until checked, because a start may be negative or reach
 * 2^64.
 */
#include "window/run/run_range.h"

#include <algorithm>
#include <vector>

#include "engine/decimal64/decimal64_search.h"
#include "window/run/start_number.h"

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
    // Counts of 3 and 5 give 100 up to, but not including, 100000.
    result.range.start = powerOfTen(lower - 1);
    result.range.end = powerOfTen(upper);

    if (startText) {
        const std::size_t length = characterCount(*startText);
        // Only the character count is tested here; a rejected text leaves the start derived from
        // lower in place.
        if (length < static_cast<std::size_t>(lower) || length > static_cast<std::size_t>(upper))
            result.startRejected = true;
        else
            result.range.start = parseStartNumber(*startText, decimalSeparator);
    }

    // Counts of 12 and 13 give 10^11 to 10^13, which one step cuts to end at 2 * 10^11.
    if (stepMode && result.range.end >= result.range.start + static_cast<Wide>(StepSize))
        result.range.end = result.range.start + static_cast<Wide>(StepSize);
    return result;
}

ScanResult scan(const SearchRange& range, const ResultSink& sink)
{
    ScanResult result;
    result.handedBack = range.start;
    // This also catches starts of 2^64 or more, which lie above the largest end of 10^19 and would
    // be truncated by the cast below.
    if (range.start >= range.end) return result;
    // The first candidate's text would begin with "-".
    if (range.start < 0) throw RunError("'-' ist kein gültiger Integerwert");

    std::vector<std::uint64_t> hits;
    findNarcissisticNumbers(static_cast<std::uint64_t>(range.start), static_cast<std::uint64_t>(range.end - 1), hits);
    // The search has already returned when the first hit reaches the sink.
    for (const std::uint64_t hit : hits) {
        sink(std::to_string(hit));
        ++result.foundCount;
    }
    result.handedBack = range.end;
    return result;
}

std::uint64_t lastNumber(Wide handedBack)
{
    // Below 1 the subtraction would go negative and wrap in the cast; 100000 gives 99999.
    if (handedBack >= TwoToThe64 || handedBack < 1) throw RunError("Ungültige Gleitkommaoperation");
    return static_cast<std::uint64_t>(handedBack - 1);
}

}  // namespace quendrix
