#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace quendrix {

/// Returns the current local time, broken down; the seam that lets tests fix the clock.
using LocalClock = std::function<std::tm()>;

/// The system clock in the local time zone.
std::tm systemLocalTime();

/// "<date> - <time>" in the short date (%x) and long time (%X) formats of a locale.
/// An empty locale name means the user's LC_TIME from the environment; a locale that is
/// not installed falls back to the C locale.
std::string formatTimeStamp(const std::tm& time, const std::string& localeName = "");

}  // namespace quendrix
