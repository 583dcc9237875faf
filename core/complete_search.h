#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/numbers.h"

namespace quendrix {

/// No narcissistic number has more digits: from 61 digits on, n * 9^n < 10^(n - 1).
inline constexpr int LongestNarcissisticLength = 60;

/// A search over whole lengths, optionally cut to [first, last].
struct CompleteSearchRequest {
    int lower = 1;                          ///< shortest length, at least 1
    int upper = LongestNarcissisticLength;  ///< longest length, at most LongestNarcissisticLength
    std::optional<WideNumber> first;
    std::optional<WideNumber> last;
    unsigned threads = 1;
};

/// The narcissistic numbers of one length, ascending, once every shorter length is done too.
struct LengthHits {
    int length = 0;
    std::vector<std::string> hits;
};

struct SearchProgress {
    std::size_t tasksDone = 0;
    std::size_t tasks = 0;
    int lengthsDone = 0;  ///< lengths reported so far
    int lengths = 0;
};

struct CompleteSearchResult {
    std::size_t hits = 0;
    std::uint64_t nodes = 0;  ///< digit choices examined
    bool stopped = false;     ///< a length callback asked to stop
};

/// Searches every length of the request on `threads` threads. Calls onLength for each length
/// in ascending order, on the calling thread, as soon as that length and all shorter ones are
/// settled; returning false stops the search. Calls onProgress from time to time while it waits.
CompleteSearchResult searchLengths(const CompleteSearchRequest& request,
                                   const std::function<bool(const LengthHits&)>& onLength,
                                   const std::function<void(const SearchProgress&)>& onProgress = {});

}  // namespace quendrix
