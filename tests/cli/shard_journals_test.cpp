// Journals as a cluster may leave them: hand-edited, from a faulty node, copied from another run,
// with their checksums made to fit. Nothing they hold may be printed unless it was checked, and
// nothing may end the program.

#include <gtest/gtest.h>

#include <boost/crc.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "engine/anybase/length_job.h"
#include "engine/anybase/search_plan.h"
#include "support/command_run.h"
#include "support/oracles.h"
#include "support/test_support.h"

namespace quendrix::cli {
namespace {

using testing::lines;
using testing::Outcome;
using testing::run;

/// A journal line: the text, a space, its CRC-32 as eight hex digits, a newline.
std::string checkedLine(const std::string& body)
{
    boost::crc_32_type crc;
    crc.process_bytes(body.data(), body.size());
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(crc.checksum()));
    return body + " " + checksum + "\n";
}

/// A line without its checksum and newline.
std::string bodyOf(const std::string& line) { return line.substr(0, line.rfind(' ')); }

/// The journal's lines with one of them replaced by `body`, checksummed anew.
std::string withLine(const std::vector<std::string>& journal, std::size_t index, const std::string& body)
{
    std::string text;
    for (std::size_t i = 0; i < journal.size(); ++i) text += i == index ? checkedLine(body) : journal[i] + "\n";
    return text;
}

/// The complete search of base 7 (60 numbers, 112 tasks) in three shards, each with its journal.
class ShardJournals : public ::testing::Test {
protected:
    void SetUp() override
    {
        whole = run({"--base", "7"});
        ASSERT_EQ(whole.status, 0);
        for (int shard = 0; shard < 3; ++shard) {
            journals.push_back(path("shard-" + std::to_string(shard) + ".journal"));
            ASSERT_EQ(
                run({"--base", "7", "--shard", std::to_string(shard) + "/3", "--journal", journals.back()}).status, 0);
        }
        shardZero = lines(testing::readFile(journals[0]));
        ASSERT_GE(shardZero.size(), 3U);
    }

    std::string path(const std::string& name) const { return (directory / name).string(); }

    /// A journal of this search, a line each, as split version 4, 5 or 6 wrote it: the split in its
    /// header, and up to version 5 the coarse tasks' numbers as ids (base 7's tasks are not cut,
    /// so each group of versions 6 and 7 is one task). Only its first `kept` lines.
    static std::string asSplit(const std::vector<std::string>& journal, const std::string& split, std::size_t kept)
    {
        const std::string newest = ",split=" + std::to_string(TaskSplitVersion) + " ";
        const std::string header = bodyOf(journal[0]);
        EXPECT_NE(header.find(newest), std::string::npos) << header;
        std::string older = checkedLine(header.substr(0, header.find(newest)) + ",split=" + split + " " +
                                        header.substr(header.find(newest) + newest.size()));
        for (std::size_t i = 1; i < kept; ++i) {
            const std::string body = bodyOf(journal[i]);
            const std::uint64_t id = std::stoull(body.substr(0, body.find(' ')));
            EXPECT_EQ(id % SearchTasks::PiecesPerTask, 0U) << journal[i];
            const std::uint64_t olderId = split == "6" ? id : id / SearchTasks::PiecesPerTask;
            older += checkedLine(std::to_string(olderId) + body.substr(body.find(' ')));
        }
        return older;
    }

    /// The line of shard 0's journal of the first task with a hit, and of the first task without one.
    std::size_t lineWithHits() const
    {
        for (std::size_t i = 1; i < shardZero.size(); ++i)
            if (std::count(shardZero[i].begin(), shardZero[i].end(), ' ') >= 3) return i;
        return 0;
    }
    std::size_t lineWithoutHits() const
    {
        for (std::size_t i = 1; i < shardZero.size(); ++i)
            if (std::count(shardZero[i].begin(), shardZero[i].end(), ' ') == 2) return i;
        return 0;
    }

    /// Merges shard 0's journal as `text` with the two others.
    Outcome mergeWithShardZero(const std::string& text, std::vector<std::string> options = {})
    {
        testing::writeFile(path("crafted.journal"), text);
        std::vector<std::string> arguments{"merge", path("crafted.journal"), journals[1], journals[2]};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return run(arguments);
    }

    testing::TempDir directory;
    Outcome whole;
    std::vector<std::string> journals;
    std::vector<std::string> shardZero;  ///< shard 0's journal, a line each without its newline
};

TEST_F(ShardJournals, MergeRefusesEveryCraftedJournalWithOneLineAndStatusTwo)
{
    const std::size_t hits = lineWithHits();
    const std::size_t none = lineWithoutHits();
    ASSERT_NE(hits, 0U);
    ASSERT_NE(none, 0U);
    const std::string withHits = bodyOf(shardZero[hits]);
    const std::string withoutHits = bodyOf(shardZero[none]);
    const std::string lineOf = "line " + std::to_string(hits + 1) + ": task ";
    const std::string header = bodyOf(shardZero[0]);
    const auto headerWithShard = [&](const std::string& shard) {
        std::string changed = header;
        changed.replace(changed.find(" 0/3 "), 5, " " + shard + " ");
        return changed;
    };
    // A real hit of the search in the line of another task: narcissistic, but not that task's.
    const std::string realHit = lines(whole.out).back();

    struct Case {
        const char* name;
        std::string journal;
        std::string message;  ///< a piece of the one line on standard error
    };
    // A number that only the exact check tells from a hit of the task: a hit's neighbour with the same
    // length and largest digits.
    std::string neighbourLine;
    std::size_t neighbourAt = 0;
    for (std::size_t i = 1; i < shardZero.size(); ++i) {
        std::istringstream fields(bodyOf(shardZero[i]));
        std::uint64_t id = 0;
        std::uint64_t nodes = 0;
        fields >> id >> nodes;
        for (std::string hit; fields >> hit;) {
            const Natural number(hit);
            // The lowest digit below 4 goes up by one: no carry, the counts of 6 and 5 unchanged.
            if (neighbourAt == 0 && number % 7 < 4 && !testing::isNarcissistic(number + 1, 7)) {
                neighbourAt = i;
                neighbourLine = bodyOf(shardZero[i]) + " " + Natural(number + 1).str();
            }
        }
    }
    ASSERT_NE(neighbourAt, 0U);

    const std::vector<Case> cases = {
        {"an invented hit", withLine(shardZero, hits, withHits + " 12345"), lineOf},
        {"a neighbour of a hit", withLine(shardZero, neighbourAt, neighbourLine), "is not narcissistic in base 7"},
        {"a real hit of another task", withLine(shardZero, none, withoutHits + " " + realHit),
         "line " + std::to_string(none + 1) + ": task "},
        {"a hit twice", withLine(shardZero, hits, withHits + " " + withHits.substr(withHits.rfind(' ') + 1)),
         "holds a hit twice"},
        {"a hit with a leading zero", withLine(shardZero, hits, withHits + " 0153"), "'0153' is no decimal number"},
        {"a task beyond the search", withLine(shardZero, hits, "3000000000 5"), "the search has no task 3000000000"},
        {"a piece that its task was not cut into", withLine(shardZero, hits, "30000001 5"),
         "the search has no task 30000001"},
        {"a task of another shard", withLine(shardZero, hits, "10000000 5"),
         "task 10000000 belongs to shard 1/3, not 0/3"},
        {"no choice examined", withLine(shardZero, none, withoutHits.substr(0, withoutHits.find(' ')) + " 0"),
         "examined no choice"},
        {"a shard that is no number", withLine(shardZero, 0, headerWithShard("0/x")), "names no shard"},
        {"a shard count beyond 64 bits", withLine(shardZero, 0, headerWithShard("0/99999999999999999999999")),
         "names no shard"},
        {"a shard beyond its count", withLine(shardZero, 0, headerWithShard("5/3")), "names no shard"},
        {"a shard without its index", withLine(shardZero, 0, headerWithShard("/3")), "names no shard"},
        {"a shard of three numbers", withLine(shardZero, 0, headerWithShard("0/3/1")), "names no shard"},
        {"a negative shard", withLine(shardZero, 0, headerWithShard("-1/3")), "names no shard"},
        {"a shard with a leading zero", withLine(shardZero, 0, headerWithShard("00/3")), "names no shard"},
        {"another split", withLine(shardZero, 0, headerWithShard("0/4")),
         "splits the search into 3 shards, the journals before into 4"},
        {"lengths the wrong way round",
         checkedLine("quendrix-journal 2 base=7,lengths=9-3,first=-,last=-,split=4 0/3 1"), "different searches"},
        {"the same search of an earlier split",
         checkedLine("quendrix-journal 2 base=7,lengths=1-35,first=-,last=-,split=4 0/3 1"),
         "cut into tasks by split versions 4 and 7, which do not merge: version 4 in shard 0 of 3"},
        {"a later format", checkedLine("quendrix-journal 3 x 0/3 1"), "written by a later program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = mergeWithShardZero(c.journal);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(lines(outcome.err).size(), 1U) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

TEST_F(ShardJournals, MergeRefusesAFingerprintThatNamesNoSearchItCanRun)
{
    // All three journals of one such search: the fingerprints agree, and the search is what fails.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"base=7,lengths=9-3,first=-,last=-,split=4", "names no search this program can run"},
        {"base=99,lengths=1-3,first=-,last=-,split=4", "names no search this program can run"},
        {"base=7,lengths=1-9999,first=-,last=-,split=4", "names no search this program can run"},
        {"base=7,lengths=1-35,first=-,last=-,split=1",
         "cut by split version 1, which this program does not read (it reads versions 4 to 7)"},
        {"base=7,lengths=1-35,first=-,last=-,split=8",
         "cut by split version 8, which this program does not read (it reads versions 4 to 7)"},
    };
    for (const auto& [fingerprint, message] : cases) {
        SCOPED_TRACE(fingerprint);
        std::vector<std::string> arguments{"merge"};
        for (int shard = 0; shard < 3; ++shard) {
            arguments.push_back(path("odd-" + std::to_string(shard) + ".journal"));
            testing::writeFile(arguments.back(),
                               checkedLine("quendrix-journal 2 " + fingerprint + " " + std::to_string(shard) + "/3 1"));
        }
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
    }
}

TEST_F(ShardJournals, AResumeDropsAFalseLineAndRunsItsTaskAgain)
{
    const std::size_t hits = lineWithHits();
    ASSERT_NE(hits, 0U);
    testing::writeFile(journals[0], withLine(shardZero, hits, bodyOf(shardZero[hits]) + " 12345"));
    const Outcome resumed = run({"--base", "7", "--shard", "0/3", "--journal", journals[0]});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out.find("12345"), std::string::npos);
    EXPECT_EQ(resumed.out, run({"--base", "7", "--shard", "0/3"}).out);
    const std::vector<std::string> messages = lines(resumed.err);
    ASSERT_EQ(messages.size(), 2U) << resumed.err;  // the warning and the summary
    EXPECT_NE(messages[0].find("1 damaged line(s) dropped (line " + std::to_string(hits + 1) + ": task "),
              std::string::npos)
        << messages[0];

    // The journal holds the task once, from the run, and merges.
    const Outcome merged = run({"merge", journals[0], journals[1], journals[2]});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
}

// A resume drops lines that name no task of its shard's plan: one beyond the search, a piece that
// its task was not cut into, and one of another shard; the shard's own tasks are all there.
TEST_F(ShardJournals, AResumeDropsLinesOfTasksItsPlanDoesNotHold)
{
    for (const std::string id : {"3000000000", "30000001", "10000000"}) {
        SCOPED_TRACE(id);
        std::vector<std::string> journal = shardZero;
        journal.emplace_back();  // the line, checksummed, comes in by withLine()
        testing::writeFile(journals[0], withLine(journal, journal.size() - 1, id + " 5"));
        const Outcome resumed = run({"--base", "7", "--shard", "0/3", "--journal", journals[0]});
        EXPECT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_EQ(resumed.out, run({"--base", "7", "--shard", "0/3"}).out);
        EXPECT_NE(resumed.err.find("1 damaged line(s) dropped (line " + std::to_string(journal.size()) + ": "),
                  std::string::npos)
            << resumed.err;
        const Outcome merged = run({"merge", journals[0], journals[1], journals[2]});
        EXPECT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(merged.out, whole.out);
    }
}

// Journals begun by an earlier version keep their split: all three shards' journals, rewritten as
// split versions 4 to 6 wrote them, resume with it, keep it, and merge.
TEST_F(ShardJournals, JournalsOfAnEarlierSplitResumeAndMergeWithIt)
{
    std::vector<std::vector<std::string>> written;
    for (const std::string& file : journals) written.push_back(lines(testing::readFile(file)));
    for (const std::string split : {"4", "5", "6"}) {
        SCOPED_TRACE("split " + split);
        for (std::size_t shard = 0; shard < journals.size(); ++shard) {
            // Shard 0 loses its last task, which the resume runs again.
            const std::vector<std::string>& journal = written[shard];
            testing::writeFile(journals[shard],
                               asSplit(journal, split, shard == 0 ? journal.size() - 1 : journal.size()));
        }
        const Outcome resumed = run({"--base", "7", "--shard", "0/3", "--journal", journals[0]});
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_EQ(resumed.out, run({"--base", "7", "--shard", "0/3"}).out);
        const std::string header = lines(testing::readFile(journals[0]))[0];
        EXPECT_NE(header.find(",split=" + split + " "), std::string::npos) << header;
        const Outcome merged = run({"merge", journals[0], journals[1], journals[2]});
        EXPECT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(merged.out, whole.out);
    }
}

// A search upgraded in the middle: shards 0 and 1 as split version 4 wrote them, shard 2 still to
// run. Begun by today's build without --split, shard 2 takes the newest split, and the merge says
// which shards hold which version and how to go on; with --split 4 the search is finished.
TEST_F(ShardJournals, AShardStillToRunFinishesASearchOfAnEarlierSplitWithSplit)
{
    for (const std::size_t shard : {0, 1}) {
        const std::vector<std::string> journal = lines(testing::readFile(journals[shard]));
        testing::writeFile(journals[shard], asSplit(journal, "4", journal.size()));
    }
    std::filesystem::remove(journals[2]);
    const Outcome early = run({"merge", journals[0], journals[1]});
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.err.find("(with their journals, and those without one with --split 4) as sbatch --array=2\n"),
              std::string::npos)
        << early.err;

    ASSERT_EQ(run({"--base", "7", "--shard", "2/3", "--journal", journals[2]}).status, 0);
    const Outcome mixed = run({"merge", journals[0], journals[1], journals[2]});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_EQ(mixed.out, "");
    ASSERT_EQ(lines(mixed.err).size(), 1U) << mixed.err;
    for (const std::string& piece : std::vector<std::string>{
             "one search (base 7, with 1 to 35 digits) cut into tasks by split versions 4 and 7, which do not merge",
             "version 4 in shards 0-1 of 3 (" + journals[0] + ", " + journals[1] + ")",
             "version 7 in shard 2 of 3 (" + journals[2] + ")",
             "to go on with version 4, which holds the most work, run shard 2 of 3 (" + journals[2] +
                 ") again with --split 4 and new journals, and every shard still to run with --split 4"})
        EXPECT_NE(mixed.err.find(piece), std::string::npos) << piece << "\n" << mixed.err;

    // The journal of shard 2 keeps its split: --split asks for another one in vain.
    const Outcome refused = run({"--base", "7", "--shard", "2/3", "--split", "4", "--journal", journals[2]});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "quendrix-search: " + journals[2] +
                               " was begun with split version 7, not the 4 that --split asks for: resume it without "
                               "--split, or give --split 4 a new journal\n");

    const std::string again = path("shard-2-split-4.journal");
    const Outcome rerun = run({"--base", "7", "--shard", "2/3", "--split", "4", "--journal", again});
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_NE(lines(testing::readFile(again))[0].find(",split=4 "), std::string::npos);
    const Outcome merged = run({"merge", journals[0], journals[1], again});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
}

TEST_F(ShardJournals, ARecheckOfAllTasksPassesAndNamesATaskWhoseHitWasRemoved)
{
    const Outcome passed = run({"merge", journals[0], journals[1], journals[2], "--recheck", "all", "--threads", "2"});
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_EQ(passed.out, whole.out);
    EXPECT_TRUE(std::regex_search(passed.err, std::regex("rechecking 112 of the 112 tasks found, drawn with --seed "
                                                         "[0-9]+\n")))
        << passed.err;
    EXPECT_NE(passed.err.find("112 of them run again with the same results"), std::string::npos) << passed.err;

    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> change;  ///< of a line with hits
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a hit removed", [](const std::string& body) { return body.substr(0, body.rfind(' ')); },
         "the task run again finds"},
        {"another node count",
         [](const std::string& body) {
             const std::size_t first = body.find(' ');
             const std::size_t second = body.find(' ', first + 1);
             const std::uint64_t nodes = std::stoull(body.substr(first + 1, second - first - 1));
             return body.substr(0, first + 1) + std::to_string(nodes + 1) + body.substr(second);
         },
         "digit choices, the task run again"},
    };
    const std::size_t hits = lineWithHits();
    ASSERT_NE(hits, 0U);
    const std::string id = shardZero[hits].substr(0, shardZero[hits].find(' '));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = mergeWithShardZero(withLine(shardZero, hits, c.change(bodyOf(shardZero[hits]))),
                                                   {"--recheck", "all"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("recheck: task " + id + " (shard 0/3, " + path("crafted.journal") + " line " +
                                   std::to_string(hits + 1) + "): "),
                  std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }

    // A journal of format 1 does not say which pruning counted its nodes: they are not compared.
    const std::string header = bodyOf(shardZero[0]);
    std::string formatOne = header.substr(0, header.rfind(' '));  // without the pruning version
    formatOne.replace(formatOne.find(" 2 "), 3, " 1 ");
    const std::vector<std::string> oldLines = lines(withLine(shardZero, 0, formatOne));
    const Outcome oldJournal = mergeWithShardZero(withLine(oldLines, hits, cases[1].change(bodyOf(shardZero[hits]))),
                                                  {"--recheck", "all"});
    EXPECT_EQ(oldJournal.status, 0) << oldJournal.err;
}

TEST_F(ShardJournals, TheSameSeedDrawsTheSameTasks)
{
    const std::vector<std::string> arguments = {"merge",     journals[0], journals[1], journals[2],
                                                "--recheck", "10%",       "--seed",    "12345"};
    const Outcome first = run(arguments);
    const Outcome second = run(arguments);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("rechecking 12 of the 112 tasks found, drawn with --seed 12345"), std::string::npos)
        << first.err;
    EXPECT_EQ(first.err, second.err);
}

TEST(RecheckOptions, BadCountsGetOneLineAndStatusTwo)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"merge", "x", "--recheck", "0"}, "--recheck must be a number of tasks, a share such as 1%, or all, not '0'"},
        {{"merge", "x", "--recheck", "0%"},
         "--recheck must be a number of tasks, a share such as 1%, or all, not '0%'"},
        {{"merge", "x", "--recheck", "101%"},
         "--recheck must be a number of tasks, a share such as 1%, or all, not '101%'"},
        {{"merge", "x", "--recheck", "some"},
         "--recheck must be a number of tasks, a share such as 1%, or all, not 'some'"},
        {{"merge", "x", "--recheck", "99999999999999999999999"},
         "--recheck must be a number of tasks, a share such as 1%, or all, not '99999999999999999999999'"},
        {{"merge", "x", "--seed", "5"}, "--seed draws the tasks of --recheck: give both"},
        {{"merge", "x", "--recheck", "all", "--seed", "-5"}, "--seed must be a whole number below 10^19, not '-5'"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, "quendrix-search merge: " + message + "\n");
    }
}

}  // namespace
}  // namespace quendrix::cli
