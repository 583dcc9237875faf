#include <gtest/gtest.h>

#include <boost/crc.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "engine/core/numbers.h"
#include "support/bases.h"
#include "support/command_run.h"
#include "support/test_support.h"

namespace quendrix::cli {
namespace {

using testing::expectBadInput;
using testing::lines;
using testing::Outcome;
using testing::run;

/// Journals and merges in a fresh directory.
class JournalCommand : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (directory / name).string(); }
    testing::TempDir directory;
};

/// A search of many tasks, which a signal given before it starts stops part-way; its tasks are not
/// cut by estimates, which a signal stops before any task runs.
const std::vector<std::string> LongSearch = {"--base", "10", "--threads", "2"};

TEST_F(JournalCommand, AResumedSearchPrintsWhatAnUninterruptedOnePrints)
{
    const Outcome whole = run({"--base", "10"});
    ASSERT_EQ(whole.status, 0);

    // A first run stopped as soon as a few tasks are in; then resumed to the end.
    const std::string journal = path("b10.journal");
    // Shared by the stopper thread and the running search; 0 stands for no stop requested. It must
    // outlive the thread, which the join below ensures.
    std::atomic<int> signal{0};
    std::thread stopper([&] {
        // Bounds the polling, so the thread ends and can be joined even if the journal never grows
        // to three lines. The signal is set in either case.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            // Opened anew in every round, so each count starts at the top of the file. While the
            // journal does not exist yet, the count stays 0.
            std::ifstream in(journal);
            std::string line;
            int count = 0;
            while (std::getline(in, line)) ++count;
            // Three lines are the header and two task lines, so the resume has finished work to
            // take over.
            if (count >= 3) break;
            std::this_thread::yield();
        }
        signal = SIGINT;
    });
    // A single thread makes the search slower and a stop part-way more likely.
    const Outcome stopped = run({"--base", "10", "--threads", "1", "--journal", journal}, {.stopSignal = &signal});
    stopper.join();
    // 130 is 128 + 2, the number of SIGINT. Timing decides which branch is taken, and the checks
    // after it hold for both.
    if (stopped.status == 130) {
        EXPECT_NE(stopped.err.find("stopped by SIGINT"), std::string::npos) << stopped.err;
        EXPECT_NE(stopped.err.find("run the same command again to resume"), std::string::npos) << stopped.err;
    } else {
        EXPECT_EQ(stopped.status, 0) << stopped.err;  // the whole search was faster than the stop
    }
    // The thread count is left out here although the first run gave one: it is no part of what a
    // journal must match.
    const Outcome resumed = run({"--base", "10", "--journal", journal});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, whole.out);

    // Every task is in the journal exactly once.
    std::ifstream in(journal);
    std::string line;
    // Skips the header, which is no task record.
    std::getline(in, line);
    std::set<std::string> ids;
    std::size_t records = 0;
    while (std::getline(in, line)) {
        // The task id is the text before the first space. A repeated id would leave the set
        // smaller than the record count.
        ids.insert(line.substr(0, line.find(' ')));
        ++records;
    }
    EXPECT_EQ(ids.size(), records);
    const Outcome merged = run({"merge", journal});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
}

TEST_F(JournalCommand, WithoutAJournalAStopSaysWhatWasLost)
{
    // Set before the search starts, so this stop does not depend on timing. The status is 128 +
    // 15, the number of SIGTERM.
    std::atomic<int> signal{SIGTERM};
    const Outcome stopped = run(LongSearch, {.stopSignal = &signal});
    EXPECT_EQ(stopped.status, 143);
    EXPECT_NE(stopped.err.find("stopped by SIGTERM"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("are lost"), std::string::npos) << stopped.err;
}

// Cutting a search of base 16 into tasks takes estimates, which a signal stops before any task runs,
// in a search and in a merge of its journals alike.
TEST_F(JournalCommand, ASignalStopsTheCutOfASearchAndOfAMerge)
{
    QUENDRIX_SKIP_UNLESS_BASES(16);
    std::atomic<int> signal{SIGINT};
    const Outcome stopped = run({"--base", "16", "60", "62", "--threads", "2"}, {.stopSignal = &signal});
    EXPECT_EQ(stopped.status, 130);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err,
              "quendrix-search: stopped by SIGINT while the search was cut into tasks, before any was "
              "searched\n");

    const std::string header = "quendrix-journal 2 base=16,lengths=60-62,first=-,last=-,split=6 - 1";
    boost::crc_32_type crc;
    crc.process_bytes(header.data(), header.size());
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(crc.checksum()));
    testing::writeFile(path("b16.journal"), header + " " + checksum + "\n");
    const Outcome merge = run({"merge", path("b16.journal")}, {.stopSignal = &signal});
    EXPECT_EQ(merge.status, 130);
    EXPECT_EQ(merge.out, "");
    EXPECT_EQ(merge.err, "quendrix-search merge: stopped by SIGINT while the search was cut into tasks\n");
}

TEST_F(JournalCommand, AJournalOfAnotherSearchOrInUseIsRefused)
{
    const std::string journal = path("b7.journal");
    ASSERT_EQ(run({"--base", "7", "--journal", journal}).status, 0);
    const std::string before = testing::readFile(journal);

    // Other digit counts make another search, even in the same base. The refusal must leave the
    // file byte for byte as it was, which `before` checks after both attempts.
    const Outcome other = run({"--base", "7", "1", "20", "--journal", journal});
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(lines(other.err).size(), 1U) << other.err;
    const Outcome otherShard = run({"--base", "7", "--shard", "0/2", "--journal", journal});
    EXPECT_EQ(otherShard.status, 2);
    EXPECT_EQ(testing::readFile(journal), before);

    // A journal resumed with nothing left to do prints the same and adds nothing.
    const Outcome again = run({"--base", "7", "--journal", journal});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(lines(again.out).size(), 60U);
    EXPECT_EQ(testing::readFile(journal), before);
}

// The large bases keep journals, run in shards, merge and recheck as the small ones do: base 100
// in four shards, the tasks of each a largest digit, one shard's journal cut short and resumed.
TEST_F(JournalCommand, ALargeBaseRunsInShardsResumesAndMerges)
{
    QUENDRIX_SKIP_UNLESS_BASES(100);
    const std::vector<std::string> search = {"--base", "100", "1", "4", "--format", "digits"};
    const Outcome whole = run(search);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(lines(whole.out).size(), 100U);
    std::vector<std::string> journals;
    for (int shard = 0; shard < 4; ++shard) {
        journals.push_back(path("shard-" + std::to_string(shard) + ".journal"));
        std::vector<std::string> arguments = search;
        arguments.insert(arguments.end(), {"--shard", std::to_string(shard) + "/4", "--journal", journals.back()});
        ASSERT_EQ(run(arguments).status, 0);
        if (shard == 1) {
            // Its last tasks lost, as a crash would lose them: the same command runs them again.
            std::vector<std::string> kept = lines(testing::readFile(journals.back()));
            ASSERT_GT(kept.size(), 4U);
            kept.resize(kept.size() - 3);
            std::string text;
            for (const std::string& line : kept) text += line + "\n";
            testing::writeFile(journals.back(), text);
            const Outcome resumed = run(arguments);
            ASSERT_EQ(resumed.status, 0) << resumed.err;
        }
    }
    std::vector<std::string> merge = {"merge", "--format", "digits", "--recheck", "all", "--seed", "1"};
    merge.insert(merge.end(), journals.begin(), journals.end());
    const Outcome merged = run(merge);
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_NE(merged.err.find("complete: "), std::string::npos) << merged.err;
    EXPECT_NE(merged.err.find(" of them run again with the same results"), std::string::npos) << merged.err;
}

TEST_F(JournalCommand, MergeNeedsEveryShardAndNamesTheMissingOnes)
{
    const Outcome whole = run({"--base", "7"});
    ASSERT_EQ(whole.status, 0);
    std::vector<std::string> journals;
    for (int shard = 0; shard < 5; ++shard) {
        journals.push_back(path("shard-" + std::to_string(shard) + ".journal"));
        const Outcome outcome = run(
            {"--base", "7", "--shard", std::to_string(shard) + "/5", "--journal", journals.back()});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
    }

    std::vector<std::string> arguments = {"merge"};
    arguments.insert(arguments.end(), journals.begin(), journals.end());
    const Outcome merged = run(arguments);
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_NE(merged.err.find("complete"), std::string::npos) << merged.err;

    // Shards 1 and 3 to 4 missing.
    const Outcome missing = run({"merge", journals[0], journals[2]});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("--array=1,3-4"), std::string::npos) << missing.err;

    // A journal named twice is read once; a copy of one is a single warning, whatever its tasks.
    const std::string copy = path("copy-of-shard-2.journal");
    testing::writeFile(copy, testing::readFile(journals[2]));
    const std::size_t shardTwoTasks = lines(testing::readFile(journals[2])).size() - 1;
    ASSERT_GE(shardTwoTasks, 2U);
    struct Extra {
        std::string journal;  ///< named after the five shards' journals
        std::string warning;
        std::string summary;
    };
    const std::vector<Extra> extras = {
        {journals[2], journals[2] + " is the same file as " + journals[2] + ", read once", "from 5 journals"},
        {copy, std::to_string(shardTwoTasks) + " tasks of " + copy + " are in " + journals[2] + " as well",
         "from 6 journals"},
    };
    for (const Extra& extra : extras) {
        std::vector<std::string> withExtra = arguments;
        withExtra.push_back(extra.journal);
        const Outcome duplicate = run(withExtra);
        EXPECT_EQ(duplicate.status, 0) << duplicate.err;
        EXPECT_EQ(duplicate.out, whole.out);
        const std::vector<std::string> errLines = lines(duplicate.err);
        ASSERT_EQ(errLines.size(), 2U) << duplicate.err;
        EXPECT_NE(errLines[0].find(extra.warning), std::string::npos) << duplicate.err;
        EXPECT_NE(errLines[1].find(extra.summary), std::string::npos) << duplicate.err;
    }
    arguments.push_back(journals[2]);

    // A conflicting duplicate: a copy of shard 2's first task with another node count, checksummed anew.
    const std::vector<std::string> shardTwo = lines(testing::readFile(journals[2]));
    ASSERT_GE(shardTwo.size(), 2U);
    std::istringstream record(shardTwo[1].substr(0, shardTwo[1].rfind(' ')));
    std::string id;
    unsigned long long nodes = 0;
    record >> id >> nodes;
    std::string rest;
    std::getline(record, rest);
    const std::string content = id + " " + std::to_string(nodes + 1) + rest;
    boost::crc_32_type crc;
    crc.process_bytes(content.data(), content.size());
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(crc.checksum()));
    testing::writeFile(path("conflicting.journal"), shardTwo[0] + "\n" + content + " " + checksum + "\n");
    std::vector<std::string> withConflict = arguments;
    withConflict.push_back(path("conflicting.journal"));
    const Outcome conflict = run(withConflict);
    EXPECT_EQ(conflict.status, 2) << conflict.err;
    EXPECT_EQ(conflict.out, "");
    EXPECT_NE(conflict.err.find("conflicting results"), std::string::npos) << conflict.err;

    // Journals of different searches do not merge.
    const std::string other = path("other.journal");
    ASSERT_EQ(run({"--base", "7", "1", "20", "--journal", other}).status, 0);
    const Outcome mixed = run({"merge", journals[0], other});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_NE(mixed.err.find("different searches"), std::string::npos) << mixed.err;
}

}  // namespace
}  // namespace quendrix::cli
