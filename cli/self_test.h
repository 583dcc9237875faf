#pragma once

#include "cli/command.h"

namespace quendrix::cli {

/// `quendrix-search --self-test`: checks the search on this machine, as built, in seconds: the
/// complete searches of bases 2 to 12 find the published counts, every hit equals its digit
/// powers exactly, the narrow number, count and head types agree with the widest ones, and the
/// short lengths of every base up to 36 and of twenty larger ones (basesToCheck()) agree with a
/// plain count of their numbers. One line a group on
/// context.out, then a verdict; returns 0 when every check passes, 1 otherwise.
int runSelfTest(unsigned threads, const CommandContext& context);

}  // namespace quendrix::cli
