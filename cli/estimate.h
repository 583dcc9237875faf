#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/search.h"

namespace quendrix::cli {

/// `quendrix-search --estimate [SECONDS]`: how long the search (or its shard) would take, found in
/// SECONDS. Random descents into its tasks (see ChoiceEstimate) give its digit choices with a 95 %
/// interval; tasks run whole on the same threads give the cost of a choice on this machine. The figures go to
/// context.out. Returns 0, or 128 + the signal's number when a signal stopped it.
int runEstimate(const SearchOptions& options, std::chrono::duration<double> budget, const CommandContext& context);

/// How a figure is rounded to the digits it is printed with: the ends of an interval outwards, so
/// that the interval printed holds the one computed.
enum class Rounding { Nearest, Down, Up };

/// The ordinary form of a count for people: 950, 12.3 k, 4.56 M, 7.89 G, 19.2 T, 3.1 P.
std::string countText(double count, Rounding rounding = Rounding::Nearest);

/// A duration for people ("41 s", "82 min", "19.5 h", "66.1 days", "2.1 years"), in the unit
/// that a duration of `unitOf` seconds takes (by default the duration itself): the ends of an
/// interval take the unit of its middle.
std::string durationText(double seconds, std::optional<double> unitOf = std::nullopt,
                         Rounding rounding = Rounding::Nearest);

}  // namespace quendrix::cli
