#pragma once

#include <string>

namespace quendrix {

/// The text of the error box: a full stop is appended unless the text is empty or its last
/// character sorts at or below '.'.
std::string errorBoxText(const std::string& message);

}  // namespace quendrix
