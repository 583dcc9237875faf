#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quendrix {

/// Signed 128-bit integer: wide enough for every start value the program has to tell apart
/// (below zero, inside the 64-bit range, at or above 2^64).
__extension__ typedef __int128 Wide;

/// Position of a digit-count spin control, 3 to 19 when set with the arrows.
using DigitCount = std::int16_t;

/// Candidates in one step of a stepwise search ("100 Milliarden").
inline constexpr std::uint64_t StepSize = 100'000'000'000ULL;

/// 2^64: the first value that no longer becomes a 64-bit integer.
inline constexpr Wide TwoToThe64 = Wide{1} << 64;

/// An error that ends a run. text() is the German text shown in the error box, whole even
/// where it holds a typed NUL character (what() ends there).
class RunError : public std::runtime_error {
public:
    explicit RunError(const std::string& text) : std::runtime_error(text), text_(text) {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

/// Half-open range [start, end) of candidates. end is at most 10^19; start is clamped into
/// [-1, 2^64], which keeps every distinction a run can make.
struct SearchRange {
    Wide start = 0;
    Wide end = 0;
};

struct ComputedRange {
    SearchRange range;
    bool startRejected = false;  ///< the typed start number had the wrong length
};

/// Builds the range from the digit counts, an optional typed start number and the step choice.
/// decimalSeparator is the user's, in UTF-8. Throws RunError when an accepted start text is no
/// number.
ComputedRange computeRange(DigitCount lower, DigitCount upper, const std::optional<std::string>& startText,
                           bool stepMode, std::string_view decimalSeparator);

/// Receives the decimal text of each hit, in ascending order.
using ResultSink = std::function<void(std::string_view)>;

struct ScanResult {
    std::uint8_t foundCount = 0;  ///< wraps from 255 to 0
    Wide handedBack = 0;          ///< the value after the last candidate examined
};

/// Hands every narcissistic number of the range to the sink, ascending, and hands back the end:
/// the value after the last candidate examined. An empty range examines nothing and hands back
/// its start; a negative start throws RunError "'-' ist kein gültiger Integerwert" before any hit.
ScanResult scan(const SearchRange& range, const ResultSink& sink);

/// The number named in the last-number line: handedBack - 1. Throws RunError
/// "Ungültige Gleitkommaoperation" when handedBack is 2^64 or more.
std::uint64_t lastNumber(Wide handedBack);

}  // namespace quendrix
