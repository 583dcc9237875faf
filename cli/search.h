#pragma once

#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/hit_format.h"
#include "engine/anybase/search_plan.h"

namespace quendrix::cli {

/// A search as the command line asks for it, checked.
struct SearchOptions {
    SearchRequest request;
    unsigned threads = 1;
    HitFormat format = HitFormat::Decimal;
    bool count = false;     ///< only the number of hits
    bool progress = false;  ///< progress on standard error
    std::string output;     ///< the result file, if any
    bool force = false;     ///< the result file may overwrite a file
    std::string journal;    ///< the journal, if any
    std::optional<Shard> shard;
    /// Whether --split chose request.split; otherwise a journal of the search keeps its own.
    bool splitGiven = false;
};

/// " in base B", or nothing in base ten.
std::string inBase(unsigned base);
/// "with L to U digits", and the bounds.
std::string describeSearch(const SearchRequest& request);
/// "SIGINT", "SIGTERM" or "a signal".
std::string signalName(int signal);

/// Runs the search, or its shard, resuming its journal; hits go to context.out as every shorter
/// length is settled, the summary to context.err. Returns the exit status (see runCommand()).
int runSearch(const SearchOptions& options, const CommandContext& context);

}  // namespace quendrix::cli
