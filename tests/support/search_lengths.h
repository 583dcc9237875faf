#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/anybase/length_collector.h"
#include "engine/anybase/length_job.h"
#include "engine/anybase/search_plan.h"

// A whole search of the any-base engine in one call, for tests and benchmarks.

namespace quendrix::testing {

struct LengthProgress {
    std::size_t tasksDone = 0;
    std::size_t tasks = 0;
    int lengthsDone = 0;  ///< lengths reported so far
    int lengths = 0;
    std::uint64_t nodes = 0;
};

struct LengthSearchResult {
    std::size_t hits = 0;
    std::uint64_t nodes = 0;
    bool stopped = false;  ///< a length callback asked to stop
};

/// Searches the whole request on `threads` threads. Calls onLength for each length in ascending
/// order, on the calling thread, as soon as that length and all shorter ones are settled;
/// returning false stops the search. Calls onProgress about every tenth of a second.
LengthSearchResult searchLengths(const SearchRequest& request, unsigned threads,
                                 const std::function<bool(const LengthHits&)>& onLength,
                                 const std::function<void(const LengthProgress&)>& onProgress = {});

/// The hits of searchLengths() over the whole request, one length after the other.
std::vector<Natural> searchHits(const SearchRequest& request, unsigned threads = 2);

/// The bases this build compiles that tests of every base take, ascending: every base below the
/// large ones and a sample of those (see basesToCheck() and QUENDRIX_BASES).
std::vector<unsigned> compiledBases();

/// The job of `length` with the widest types its base compiles, those of its longest length: to
/// check the narrow types against.
std::unique_ptr<LengthJob> makeWideLengthJob(unsigned base, int length, const Natural& first, const Natural& last);

}  // namespace quendrix::testing
