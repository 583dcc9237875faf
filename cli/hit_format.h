#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/numbers.h"

namespace quendrix::cli {

/// How hits are written on standard output.
enum class HitFormat {
    Decimal,  ///< the number in decimal, as published lists write them
    Digits,   ///< the number written in its base: 0-9 then A-Z, or above base 36 "18,28"
    Json,     ///< {"base":B,"digits":N,"number":"decimal","written":"the digits format's text"}
    Bfile,    ///< "i a(i)": the lines sequence databases take, positive terms from i = 1
};

std::optional<HitFormat> parseHitFormat(std::string_view name);

/// The number written in `base`, most significant digit first: with 0-9 then A-Z up to base 36, and
/// above as the digits' values in decimal joined by commas (1108 in base 60 is "18,28"), as the
/// literature writes them.
std::string writtenInBase(const Natural& number, unsigned base);

/// The line of --count: the number of hits, or {"count":N} in JSON.
std::string countLine(HitFormat format, std::size_t hits);

/// Writes hits one line each; a b-file line numbers the positive hits from 1.
class HitWriter {
public:
    HitWriter(HitFormat format, unsigned base) : format_(format), base_(base) {}

    /// The line for a hit of `length` digits, or nothing when the format leaves the hit out.
    std::optional<std::string> line(const Natural& hit, int length);

private:
    HitFormat format_;
    unsigned base_;
    std::uint64_t index_ = 0;
};

}  // namespace quendrix::cli
