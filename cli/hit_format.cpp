/*
 * Turns a format's name into its enumerator, and a hit or a count of hits into the text of one
 * line without a line end. Digits and Json lines share writtenInBase(); only Bfile lines depend on
 * earlier calls, through the writer's running index.
 */
#include "cli/hit_format.h"

#include <algorithm>
#include <vector>

namespace quendrix::cli {

std::optional<HitFormat> parseHitFormat(std::string_view name)
{
    // The match is exact: "JSON" or an empty name gives nothing.
    if (name == "decimal") return HitFormat::Decimal;
    if (name == "digits") return HitFormat::Digits;
    if (name == "json") return HitFormat::Json;
    if (name == "bfile") return HitFormat::Bfile;
    return std::nullopt;
}

std::string writtenInBase(const Natural& number, unsigned base)
{
    constexpr std::string_view Symbols = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<unsigned> digits;  // least significant first
    Natural rest = number;
    // The body runs before the test, so zero yields the digit 0 rather than an empty text. A base
    // below 2 would never bring the rest to zero by division.
    do {
        digits.push_back(static_cast<unsigned>(rest % base));
        rest /= base;
    } while (rest != 0);
    std::string text;
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        if (base <= Symbols.size()) {
            text.push_back(Symbols[*digit]);
        } else {
            // Without the comma, the digits 1,8 and the single digit 18 would read alike.
            if (!text.empty()) text.push_back(',');
            text += std::to_string(*digit);
        }
    }
    return text;
}

std::string countLine(HitFormat format, std::size_t hits)
{
    return format == HitFormat::Json ? R"({"count":)" + std::to_string(hits) + "}" : std::to_string(hits);
}

std::optional<std::string> HitWriter::line(const Natural& hit, int length)
{
    switch (format_) {
    case HitFormat::Decimal:
        return hit.str();
    case HitFormat::Digits:
        return writtenInBase(hit, base_);
    case HitFormat::Json:
        // The number is a JSON string, since readers that parse numbers as doubles lose digits
        // above 2^53.
        return R"({"base":)" + std::to_string(base_) + R"(,"digits":)" + std::to_string(length) + R"(,"number":")" +
               hit.str() + R"(","written":")" + writtenInBase(hit, base_) + "\"}";
    case HitFormat::Bfile:
        // Zero returns before the index moves, so the hits 0, 1, 2 give "1 1" and "2 2".
        if (hit == 0) return std::nullopt;
        return std::to_string(++index_) + " " + hit.str();
    }
    return std::nullopt;
}

}  // namespace quendrix::cli
