// quendrix-search --self-test as a user runs it on a new node.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"
#include "engine/anybase/length_job.h"
#include "engine/core/lane_walk.h"
#include "support/command_run.h"

namespace quendrix::cli {
namespace {

using testing::lines;
using testing::Outcome;
using testing::run;

TEST(SelfTest, PassesAndSaysWhatItChecked)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the complete searches take minutes without optimisation";
#endif
    const Outcome outcome = run({"--self-test", "--threads", "2"});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    const std::vector<std::string> shown = lines(outcome.out);
    // Six check lines and a closing line. The indexing below relies on this count, so a mismatch
    // ends the test.
    ASSERT_EQ(shown.size(), 7U) << outcome.out;
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(shown[i].starts_with("ok    ")) << shown[i];
    EXPECT_NE(shown[0].find("bases 2 to 12 find the published counts"), std::string::npos) << shown[0];
    // The exact task counts pin how a search is cut: any change to the cutting must show up here.
    // They can be expected only if base 16 is compiled in.
    const std::string split = isBaseCompiled(16) ? "is cut into the 4868 tasks of every build (7939 in split 5)"
                                                 : "is not checked";
    // The processor is asked first, because without the lanes the compiled bases make no
    // difference; the range needs both its end bases, 11 and 20.
    const std::string lanes = !processorHasWalkLanes()                   ? "lacks AVX-512"
                              : isBaseCompiled(11) && isBaseCompiled(20) ? " choices in bases 11 to 20"
                                                                         : "";
    EXPECT_NE(shown[4].find(lanes), std::string::npos) << shown[4];
    EXPECT_NE(shown[5].find(split), std::string::npos) << shown[5];
    // The time taken varies, so the line is compared up to that point.
    EXPECT_TRUE(shown[6].starts_with("self-test passed in ")) << shown[6];
}

}  // namespace
}  // namespace quendrix::cli
