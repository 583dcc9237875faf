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
    Digits,   ///< the number written in its base, with 0-9 then A-Z
    Json,     ///< {"base":B,"digits":N,"number":"decimal","written":"base-B digits"}
    Bfile,    ///< "i a(i)": the lines sequence databases take, positive terms from i = 1
};

std::optional<HitFormat> parseHitFormat(std::string_view name);

/// The number written in `base` (2 to 36), most significant digit first, with 0-9 then A-Z.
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
