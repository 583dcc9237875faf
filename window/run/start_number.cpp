/*
 * Reads a typed number as text and works out its ceiling from the digits themselves, so no digit
 * is lost to rounding. One index moves through the text from left to right, shared by the small
 * reading lambdas. Whole and fraction digits end up in one string, and the exponent then only
 * shifts where that string is divided.
 */
#include "window/run/start_number.h"

#include <algorithm>
#include <string>

namespace quendrix {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void throwNoNumber(std::string_view text)
{
    throw RunError("'" + std::string(text) + "' ist kein gültiger Gleitkommawert");
}

// Exponents this large already put any nonzero value far outside the clamp range.
constexpr long ExponentLimit = 1'000'000;

}  // namespace

std::size_t characterCount(std::string_view utf8)
{
    // UTF-8 continuation bytes have the bit form 10xxxxxx, so counting the other bytes counts code
    // points: "ü" is two bytes and counts as one.
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Wide parseStartNumber(std::string_view text, std::string_view decimalSeparator)
{
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    const auto readDigits = [&](std::string& into) {
        while (i < text.size() && isDigit(text[i])) into += text[i++];
    };

    skipBlanks();
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    std::string digits;
    readDigits(digits);
    std::size_t fractionDigits = 0;
    if (!decimalSeparator.empty() && text.substr(i).starts_with(decimalSeparator)) {
        i += decimalSeparator.size();
        const std::size_t before = digits.size();
        readDigits(digits);
        fractionDigits = digits.size() - before;
    }
    // One side of the separator may be empty: "5," and ",5" are accepted, while "," alone is not.
    if (digits.empty()) throwNoNumber(text);

    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        std::string exponentDigits;
        readDigits(exponentDigits);
        if (exponentDigits.empty()) throwNoNumber(text);
        // Capping after each digit keeps the sum from overflowing, however many exponent digits
        // were typed.
        for (char c : exponentDigits) exponent = std::min(ExponentLimit, exponent * 10 + (c - '0'));
        if (negativeExponent) exponent = -exponent;
    }
    skipBlanks();
    if (i != text.size()) throwNoNumber(text);

    // The value is digits * 10^(exponent - fractionDigits); split it exactly into whole and fraction.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty()) return 0;
    // "12,5e1" has the digits 125, one of them a fraction digit, and the exponent 1, so 3 + 1 - 1
    // = 3 digits are whole. The count can be negative: "0,05" leaves 5 and gives -1.
    const long wholeDigits = static_cast<long>(digits.size()) + exponent - static_cast<long>(fractionDigits);

    if (wholeDigits > 20) return negative ? Wide{-1} : TwoToThe64;  // at least 10^20

    Wide whole = 0;  // at most 20 digits
    bool hasFraction = false;
    // Running past the stored digits supplies the zeros of an exponent: "5e2" becomes 500. Digits
    // after the whole part matter only if nonzero: "2,50" gives 2 and a fraction, hence 3.
    for (long k = 0; k < std::max<long>(wholeDigits, static_cast<long>(digits.size())); ++k) {
        const int digit = k < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(k)] - '0' : 0;
        if (k < wholeDigits)
            whole = whole * 10 + static_cast<unsigned>(digit);
        else if (digit != 0)
            hasFraction = true;
    }

    if (negative) return whole == 0 ? Wide{0} : Wide{-1};  // the ceiling of -x is -floor(x)
    const Wide ceiling = static_cast<Wide>(whole) + (hasFraction ? 1 : 0);
    return std::min(ceiling, TwoToThe64);
}

}  // namespace quendrix
