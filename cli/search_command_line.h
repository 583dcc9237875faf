#pragma once

#include <cstdio>

#include "resultfile/time_stamp.h"

namespace quendrix::cli {

/// Runs quendrix-search with its command-line arguments: results go to `out`, the summary,
/// progress and error messages to `err`. Returns the exit status: 0 when the search ran,
/// 1 when writing its results failed, 2 for bad input. `errIsTerminal` turns progress on
/// unless the arguments say otherwise; `clock` gives the time stamps of the result file.
int runSearchCommand(int argc, const char* const argv[], std::FILE* out, std::FILE* err, bool errIsTerminal,
                     const LocalClock& clock = systemLocalTime);

}  // namespace quendrix::cli
