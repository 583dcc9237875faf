#pragma once

#include <cstddef>
#include <string_view>

#include "window/run/run_range.h"

namespace quendrix {

/// Length of a typed text in characters (UTF-8 code points), the measure of the length check.
std::size_t characterCount(std::string_view utf8);

/// Parses a typed start number: blanks around it, an optional sign right before the number,
/// digits with the given decimal separator (UTF-8, one or more bytes), an optional exponent
/// after E or e; no thousands separators. Returns the smallest whole number not below the
/// value, clamped into [-1, 2^64]. Throws RunError "'<text>' ist kein gültiger
/// Gleitkommawert" for anything else.
Wide parseStartNumber(std::string_view text, std::string_view decimalSeparator);

}  // namespace quendrix
