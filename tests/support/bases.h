#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "engine/anybase/length_job.h"

// A build may compile a few bases only (QUENDRIX_BASES): a test of a base it leaves out is skipped.

namespace quendrix::testing {

/// The first of the bases that this build leaves out, or 0.
inline unsigned firstMissingBase(std::initializer_list<unsigned> bases)
{
    for (const unsigned base : bases)
        if (!isBaseCompiled(base)) return base;
    return 0;
}

}  // namespace quendrix::testing

/// Skips the test unless every base named is compiled into this build.
#define QUENDRIX_SKIP_UNLESS_BASES(...)                                                              \
    if (const unsigned missing = ::quendrix::testing::firstMissingBase({__VA_ARGS__}); missing != 0) \
    GTEST_SKIP() << "base " << missing << " is not compiled into this build"

namespace quendrix::testing {

/// For programs that use several bases throughout, such as the command line's tests: when one
/// of the bases is not compiled, says that every test is skipped, in the words ctest looks for,
/// and returns true; main() then returns 0 without running them.
inline bool skipAllUnlessBases(std::initializer_list<unsigned> bases)
{
    const unsigned missing = firstMissingBase(bases);
    if (missing == 0) return false;
    std::printf("[  SKIPPED ] base %u is not compiled into this build\n", missing);
    return true;
}

}  // namespace quendrix::testing
