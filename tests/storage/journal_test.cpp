/*
 * Exercises the journal's writer and reader on real files and compares the bytes left on disk as
 * well as the parsed result. Expected lines are built by the checksum code here, not by the
 * library, so the two sides can disagree. The recurring path is to write or damage a file, read it
 * with readJournal, open a JournalWriter on it, check existing(), append, and read again. Opening
 * a writer may itself change the file, so the order of those steps matters. Tests that lower
 * process limits or need a second process run their body in a forked child and learn the outcome
 * from its exit status.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "storage/journal/journal.h"
#include "support/test_support.h"

namespace quendrix {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Kind = JournalError::Kind;

// 18446744073709551615, the largest id and node count a line can carry; one more must be refused
// as a damaged line.
constexpr std::uint64_t Max64 = std::numeric_limits<std::uint64_t>::max();

/// CRC-32 (IEEE 802.3, reflected, as zip and PNG use it), bit by bit: an oracle independent of the library's.
std::uint32_t referenceCrc32(std::string_view text)
{
    // The register starts with all bits set and is inverted on return, as this CRC requires;
    // without both steps the check value tested below would not come out.
    std::uint32_t crc = 0xffffffffu;
    for (const char c : text) {
        // The cast keeps a byte of 0x80 or above from being sign-extended, which would flip the
        // upper 24 bits of the register too.
        crc ^= static_cast<unsigned char>(c);
        // 0u - 1u wraps to all ones and 0u - 0u stays zero, so the polynomial is mixed in just
        // when the bit shifted out was set.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/// A journal line: the text, a space, its CRC-32 as eight lower-case hex digits, a newline.
std::string checkedLine(std::string_view body)
{
    // Eight hex digits and the terminating zero; "%08x" pads with zeros, so the checksum field has
    // a fixed width.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", referenceCrc32(body));
    return std::string(body) + ' ' + hex + '\n';
}

// The wording of strerror depends on the platform, so tests compare with its result rather than
// with a literal text.
std::string errnoText(int errorCode) { return std::strerror(errorCode); }

/// Runs `body` in a child process that ends itself after 30 s; its exit status, or -1 when it did not exit.
int exitStatusOfChild(const std::function<int()>& body)
{
    // Resource limits, ignored signals and open writers made in the child end with it and leave
    // the test process as it was.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30);
        // Stays 99 when the body throws, which is distinct from the 0 to 3 the bodies return.
        int status = 99;
        // No exception may leave this block: it would unwind into the test runner copied by fork,
        // and the child would go on running tests.
        try {
            // A failed EXPECT inside the body would be recorded only in the child's memory, so
            // bodies report through their return value.
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    if (child < 0) return -1;
    int status = 0;
    // A wait interrupted by a signal is repeated; giving up would leave the child unreaped and its
    // result unknown.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child killed by its alarm did not exit normally, so a hang shows up as -1 and fails the
    // comparison with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The error that `action` throws, or a failure when it throws none.
template <typename Action>
JournalError journalErrorOf(Action action)
{
    try {
        action();
    } catch (const JournalError& error) {
        return error;
    }
    // This failure does not end the test, so a placeholder error is returned and the caller's own
    // checks still run on it.
    ADD_FAILURE() << "no JournalError thrown";
    return JournalError(Kind::Write, "", "none");
}

/// The pruning version every writer of these tests records.
constexpr std::uint64_t Pruning = 1;

// The fields are id, node count and hits, so Second becomes the line "2 3400 153 370" and First,
// without hits, just "1 120" before the checksum. Several tests spell these lines out and must
// change together with the records.
const TaskRecord First{1, 120, {}};
const TaskRecord Second{2, 3400, {"153", "370"}};
const TaskRecord Third{3, 56, {}};
const TaskRecord Fourth{4, 7800, {"9926315"}};

// The framework builds a new fixture for each test, so each starts in its own directory with no
// journal at path.
class JournalTest : public ::testing::Test {
protected:
    static constexpr const char* Fingerprint = "len1-39:base10:v3";
    static constexpr const char* Shard = "3/8";

    /// A journal of this search and shard holding `records`, written by the writer.
    void writeJournal(const std::vector<TaskRecord>& records)
    {
        // The writer is destroyed on return, which gives up its lock; a test can then open the
        // same path again.
        JournalWriter writer(path, Fingerprint, Shard, Pruning);
        writer.append(records);
    }

    std::string header() const
    {
        // The final 1 is the value of Pruning written as text; changing that constant means
        // changing this literal as well.
        return checkedLine(std::string("quendrix-journal 2 ") + Fingerprint + " " + Shard + " 1");
    }

    TempDir dir;
    // Must stay below dir, because members are initialized in the order of declaration and this
    // initializer uses it.
    std::filesystem::path path = dir / "search.journal";
};

// The standard check value for this CRC. It ties the oracle to something outside both
// implementations, so a failure here means the expected lines of the other tests cannot be relied
// on.
TEST(JournalChecksumOracle, GivesTheCrc32CheckValue) { EXPECT_EQ(referenceCrc32("123456789"), 0xcbf43926u); }

TEST_F(JournalTest, WritesAChecksummedHeaderAndOneLinePerRecord)
{
    // The second record shows that zero is written as a plain "0" and that no trailing space
    // stands for missing hits.
    writeJournal({{7, 42, {"153", "370"}}, {8, 0, {}}, {Max64, Max64, {}}});
    EXPECT_EQ(readFile(path), header() + checkedLine("7 42 153 370") + checkedLine("8 0") +
                                  checkedLine("18446744073709551615 18446744073709551615"));

    const auto wholeSearch = dir / "whole.journal";
    // Nothing is appended and the writer is still open when the file is read, so the constructor
    // alone must have put the header there. An empty shard, meaning the whole search, is written
    // as "-".
    JournalWriter writer(wholeSearch, Fingerprint, "", Pruning);
    EXPECT_EQ(readFile(wholeSearch), checkedLine(std::string("quendrix-journal 2 ") + Fingerprint + " - 1"));
}

TEST_F(JournalTest, ReadsBackWhatWasAppended)
{
    std::vector<TaskRecord> many;
    // Ids and node counts are spread out, up to 15830081 and 3996001 for the last record, so
    // swapped or shifted records would not compare equal.
    for (std::uint64_t id = 0; id < 2000; ++id) many.push_back({id * 7919, id * id, {}});
    // A single record with a hit among two thousand without: a hit attached to a neighbouring
    // record would be noticed.
    many[1234].hits = {"4679307774"};
    struct Case {
        const char* name;
        std::vector<std::vector<TaskRecord>> appends;
    };
    // The empty group in "several appends" must add no line. "Duplicate ids kept" expects First,
    // Second, First, so neither writer nor reader may merge records by id.
    const std::vector<Case> cases = {
        {"one record without hits", {{{0, 0, {}}}}},
        {"largest id and node count", {{{Max64, Max64, {}}, {Max64 - 1, 1, {"1"}}}}},
        {"hits in the order found", {{{5, 99, {"9474", "1634", "8208"}}}}},
        {"a 39-digit hit", {{{12, 5, {"115132219018763992565095597973971522401"}}}}},
        {"several appends", {{First}, {Second, Third}, {}, {Fourth}}},
        {"duplicate ids kept", {{First, Second}, {First}}},
        {"two thousand records at once", {many}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto casePath = dir / (std::string(c.name) + ".journal");
        std::vector<TaskRecord> expected;
        {
            JournalWriter writer(casePath, Fingerprint, Shard, Pruning);
            for (const auto& group : c.appends) {
                writer.append(group);
                // Expected records are the groups joined in append order; the grouping itself is
                // not stored in the file.
                expected.insert(expected.end(), group.begin(), group.end());
            }
        }
        const JournalContents contents = readJournal(casePath);
        EXPECT_EQ(contents.fingerprint, Fingerprint);
        EXPECT_EQ(contents.shard, Shard);
        EXPECT_EQ(contents.records, expected);
        EXPECT_EQ(contents.droppedLines, 0u);
    }
}

TEST_F(JournalTest, ResumesWithTheRecordsOfEarlierRuns)
{
    for (const std::string shard : {"3/8", ""}) {
        SCOPED_TRACE("shard \"" + shard + "\"");
        // Only the first character of the shard goes into the name, since the slash in "3/8" would
        // denote a directory: "resume3.journal" and "resume.journal".
        const auto shardPath = dir / ("resume" + shard.substr(0, 1) + ".journal");
        {
            JournalWriter writer(shardPath, Fingerprint, shard, Pruning);
            // For a new file existing() has no records, but it already reports the fingerprint and
            // shard the writer was given.
            EXPECT_TRUE(writer.existing().records.empty());
            EXPECT_EQ(writer.existing().fingerprint, Fingerprint);
            EXPECT_EQ(writer.existing().shard, shard);
        }
        {
            // The second run meets a file that holds a header and nothing else, which must count
            // as a valid, empty journal.
            JournalWriter writer(shardPath, Fingerprint, shard, Pruning);
            EXPECT_TRUE(writer.existing().records.empty());
            writer.append(std::vector{First, Second});
        }
        JournalWriter writer(shardPath, Fingerprint, shard, Pruning);
        EXPECT_EQ(writer.existing().records, (std::vector{First, Second}));
        // For the whole search the "-" in the header must come back as an empty string, or this
        // comparison fails.
        EXPECT_EQ(writer.existing().shard, shard);
        EXPECT_EQ(writer.existing().droppedLines, 0u);
        writer.append(std::vector{Third});
        EXPECT_EQ(readJournal(shardPath).records, (std::vector{First, Second, Third}));
    }
}

TEST_F(JournalTest, CutsATornEndBackToTheLastWholeLineAndResumes)
{
    // Second and Third went out in one write that the cut interrupts.
    const std::string secondLine = checkedLine("2 3400 153 370");
    // "3 56", a space, eight digits and a newline make 14 bytes; the second line has 24 by the
    // same count. The cut positions below are offsets into these.
    const std::string thirdLine = checkedLine("3 56");
    const std::string whole = header() + checkedLine("1 120") + secondLine + thirdLine;
    // Both starts are counted back from the end, so they do not depend on the length of the
    // header.
    const std::size_t secondStart = whole.size() - thirdLine.size() - secondLine.size();
    const std::size_t thirdStart = whole.size() - thirdLine.size();
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<TaskRecord> kept;
        std::size_t dropped;
    };
    // Cutting at secondStart + 9 leaves "2 3400 15", which looks like a record with a shorter hit;
    // only the missing checksum and newline give it away. A cut exactly between two lines loses
    // nothing detectable, hence zero dropped lines there.
    const std::vector<Case> cases = {
        {"one byte of the second line", secondStart + 1, {First}, 1},
        {"inside the second line's hits", secondStart + 9, {First}, 1},
        {"second line without its newline", thirdStart - 1, {First}, 1},
        {"after the second line", thirdStart, {First, Second}, 0},
        {"one byte of the third line", thirdStart + 1, {First, Second}, 1},
        {"third line before its checksum", thirdStart + 4, {First, Second}, 1},
        {"third line halfway through its checksum", thirdStart + 9, {First, Second}, 1},
        {"third line without its newline", whole.size() - 1, {First, Second}, 1},
    };
    writeJournal({First});
    {
        JournalWriter writer(path, Fingerprint, Shard, Pruning);
        writer.append(std::vector{Second, Third});
    }
    // Fatal on a mismatch, because the offsets in the cases would point at the wrong bytes.
    ASSERT_EQ(readFile(path), whole);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, whole.substr(0, c.size));

        const JournalContents read = readJournal(path);
        EXPECT_EQ(read.records, c.kept);
        EXPECT_EQ(read.droppedLines, c.dropped);
        // Reading must not repair the file; cutting off the torn end is left to a writer.
        EXPECT_EQ(readFile(path), whole.substr(0, c.size));

        // The header and First survive in all cases; the second line is added where the case keeps
        // two records.
        std::size_t keptSize = header().size() + checkedLine("1 120").size();
        if (c.kept.size() == 2) keptSize += secondLine.size();
        {
            JournalWriter writer(path, Fingerprint, Shard, Pruning);
            EXPECT_EQ(writer.existing().records, c.kept);
            EXPECT_EQ(writer.existing().droppedLines, c.dropped);
            // Checked before the append, so it is the constructor that shortens the file. Fourth
            // would otherwise be joined to the torn bytes and fail its own checksum.
            EXPECT_EQ(readFile(path), whole.substr(0, keptSize));
            writer.append(std::vector{Fourth});
        }
        auto expected = c.kept;
        expected.push_back(Fourth);
        const JournalContents resumed = readJournal(path);
        EXPECT_EQ(resumed.records, expected);
        EXPECT_EQ(resumed.droppedLines, 0u);
    }
}

TEST_F(JournalTest, DropsAndCountsLinesThatFailTheirCheck)
{
    std::string flippedChecksum = checkedLine("9 90");
    // The last byte is the newline, so this hits the final checksum digit. Flipping its lowest bit
    // gives another digit or a character that is no lower-case hex digit, and the line stays one
    // line.
    flippedChecksum[flippedChecksum.size() - 2] ^= 0x01;
    std::string alteredDigit = checkedLine("9 90 153");
    // Index 5 is the first digit of the hit, so 153 becomes 753 while the checksum is still that
    // of 153.
    alteredDigit[5] = '7';
    // The writer writes lower-case hex only.
    std::string upperCaseChecksum = checkedLine("9 90");
    for (char& c : upperCaseChecksum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A checksum made only of decimal digits would not change under toupper, and the case would
    // then test a valid line.
    ASSERT_NE(upperCaseChecksum, checkedLine("9 90"));
    struct BadLine {
        const char* name;
        std::string line;
    };
    // Lines made directly by checkedLine or header() have a correct checksum, so only the check of
    // their fields can refuse them. The oversized node count is Max64 plus one.
    const std::vector<BadLine> badLines = {
        {"checksum digit flipped", flippedChecksum},
        {"hit altered after checksumming", alteredDigit},
        {"upper-case checksum", upperCaseChecksum},
        {"no checksum", "9 90\n"},
        {"empty line", "\n"},
        {"only an id", checkedLine("9")},
        {"letter in a hit", checkedLine("9 90 15a")},
        {"signed hit", checkedLine("9 90 -153")},
        {"leading zero in the id", checkedLine("09 90")},
        {"node count beyond 64 bits", checkedLine("9 18446744073709551616")},
        {"two spaces", checkedLine("9  90")},
        {"carriage return", checkedLine("9 90\r")},
        {"a second header", header()},
    };

    const std::string good1 = checkedLine("1 120");
    const std::string good2 = checkedLine("2 3400 153 370");
    for (const BadLine& bad : badLines) {
        SCOPED_TRACE(bad.name);
        {
            SCOPED_TRACE("in the middle: skipped and left in place");
            // A valid line follows the bad one, so cutting at the damage would lose Second; the
            // writer must step over it instead.
            const std::string text = header() + good1 + bad.line + good2;
            writeFile(path, text);
            const JournalContents read = readJournal(path);
            EXPECT_EQ(read.records, (std::vector{First, Second}));
            EXPECT_EQ(read.droppedLines, 1u);
            {
                JournalWriter writer(path, Fingerprint, Shard, Pruning);
                EXPECT_EQ(writer.existing().records, (std::vector{First, Second}));
                EXPECT_EQ(writer.existing().droppedLines, 1u);
                EXPECT_EQ(readFile(path), text);
                writer.append(std::vector{Third});
            }
            EXPECT_EQ(readJournal(path).records, (std::vector{First, Second, Third}));
            // The bad line is still in the file after the append, so it is counted again on each
            // read.
            EXPECT_EQ(readJournal(path).droppedLines, 1u);
        }
        {
            SCOPED_TRACE("last: cut off");
            // With no valid line behind it, the bad line is removed like a torn end, even when it
            // has its newline.
            writeFile(path, header() + good1 + good2 + bad.line);
            const JournalContents read = readJournal(path);
            EXPECT_EQ(read.records, (std::vector{First, Second}));
            EXPECT_EQ(read.droppedLines, 1u);
            {
                JournalWriter writer(path, Fingerprint, Shard, Pruning);
                // existing() tells what was found on opening, so it counts the line although the
                // next check shows it already gone from the file.
                EXPECT_EQ(writer.existing().droppedLines, 1u);
                EXPECT_EQ(readFile(path), header() + good1 + good2);
                writer.append(std::vector{Third});
            }
            EXPECT_EQ(readJournal(path).records, (std::vector{First, Second, Third}));
            EXPECT_EQ(readJournal(path).droppedLines, 0u);
        }
    }
}

TEST_F(JournalTest, RefusesAJournalOfAnotherSearchOrShardAndLeavesItAlone)
{
    struct Case {
        const char* name;
        std::string writtenShard;
        std::string fingerprint;
        std::string shard;
        Kind kind;
        std::string named;
    };
    // The last column is text the message must contain. For shards it gives the file's shard first
    // and the requested one second, with an empty shard worded as the whole search.
    const std::vector<Case> cases = {
        {"other fingerprint", "3/8", "len1-39:base16:v3", "3/8", Kind::OtherSearch, "len1-39:base16:v3"},
        {"fingerprint differing only in case", "3/8", "LEN1-39:base10:v3", "3/8", Kind::OtherSearch, "LEN1-39"},
        {"other shard", "3/8", Fingerprint, "4/8", Kind::OtherShard, "shard 3/8, not shard 4/8"},
        {"shard of another count", "3/8", Fingerprint, "3/16", Kind::OtherShard, "shard 3/16"},
        {"whole search for a shard", "3/8", Fingerprint, "", Kind::OtherShard, "not the whole search"},
        {"shard for the whole search", "", Fingerprint, "3/8", Kind::OtherShard, "the whole search, not shard 3/8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            JournalWriter writer(path, Fingerprint, c.writtenShard, Pruning);
            writer.append(std::vector{First, Second});
        }
        // A torn end that the refused writer must not cut off either.
        std::string text = readFile(path) + "3 5";
        writeFile(path, text);

        const JournalError error = journalErrorOf([&] { JournalWriter(path, c.fingerprint, c.shard, Pruning); });
        EXPECT_EQ(error.kind(), c.kind);
        // Zero means that no system call failed: the refusal comes from comparing the header.
        EXPECT_EQ(error.errorCode(), 0);
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        EXPECT_EQ(readFile(path), text);
        // The next case may write with another shard, and its first writer would be refused if
        // this file were still there.
        std::filesystem::remove(path);
    }
}

TEST_F(JournalTest, ASecondWriterFindsTheJournalLocked)
{
    JournalWriter writer(path, Fingerprint, Shard, Pruning);
    writer.append(std::vector{First});
    // A torn end that a writer refused for the lock must leave in place.
    std::ofstream(path, std::ios::binary | std::ios::app) << "3 5";
    // The temporary stream is destroyed at the end of its statement, so the torn bytes have
    // reached the file before this read.
    const std::string text = readFile(path);

    const JournalError error = journalErrorOf([&] { JournalWriter(path, Fingerprint, Shard, Pruning); });
    EXPECT_EQ(error.kind(), Kind::Locked);
    EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
    // The search and shard differ as well, yet the answer is Locked: being locked out takes
    // precedence over a mismatch in the header.
    EXPECT_EQ(journalErrorOf([&] { JournalWriter(path, "another:search", "1/2", Pruning); }).kind(), Kind::Locked);
    EXPECT_EQ(readFile(path), text);

    // Refusal within one process does not show that the lock holds between processes, so a child
    // tries the same path.
    const int childStatus = exitStatusOfChild([&] {
        try {
            JournalWriter other(path, Fingerprint, Shard, Pruning);
        } catch (const JournalError& childError) {
            return childError.kind() == Kind::Locked ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(childStatus, 0) << "0: Locked, 1: another error, 2: opened";
    EXPECT_EQ(readFile(path), text);

    // The lock does not keep the merge from reading; the holder writes over the torn end.
    EXPECT_EQ(readJournal(path).records, std::vector{First});
    EXPECT_EQ(readJournal(path).droppedLines, 1u);
    // The writer puts the line where its own last whole line ended. The 24 bytes of Second cover
    // the three torn ones, so no remains are counted afterwards.
    writer.append(std::vector{Second});
    EXPECT_EQ(readJournal(path).records, (std::vector{First, Second}));
    EXPECT_EQ(readJournal(path).droppedLines, 0u);
}

TEST_F(JournalTest, TheLockEndsWithTheWriter)
{
    {
        JournalWriter writer(path, Fingerprint, Shard, Pruning);
    }
    // Would throw and fail the test if the lock outlived the first writer.
    JournalWriter writer(path, Fingerprint, Shard, Pruning);
    writer.append(std::vector{First});
    EXPECT_EQ(readJournal(path).records, std::vector{First});
}

TEST_F(JournalTest, AWriteBeyondTheFileSizeLimitFailsWithWholeLinesLeft)
{
    struct Case {
        const char* name;
        std::vector<TaskRecord> group;
        std::size_t bytesAllowed;  ///< beyond the journal's size before the append
    };
    // The third case allows 13 of the 14 bytes of "3 56" and its checksum. The last allows all of
    // Third and four bytes of Fourth; Third must vanish too, because a failed append leaves
    // nothing of its group.
    const std::vector<Case> cases = {
        {"nothing fits", {Third}, 0},
        {"part of a line", {Third}, 3},
        {"all but the newline", {Third}, checkedLine("3 56").size() - 1},
        {"one line of a group of two", {Third, Fourth}, checkedLine("3 56").size() + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, writeJournal would append to the records left by the previous case.
        std::filesystem::remove(path);
        writeJournal({First, Second});
        const std::string before = readFile(path);

        // 0: Write with EFBIG and the file at its old size; 1: another error; 2: no error; 3: setup failed.
        const int childStatus = exitStatusOfChild([&] {
            // By default this signal kills the process that exceeds the limit; when it is ignored,
            // the write fails with EFBIG instead.
            if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return 3;
            // Opened before the limit is lowered, so that only the append can run into it.
            JournalWriter writer(path, Fingerprint, Shard, Pruning);
            const rlimit limit{before.size() + c.bytesAllowed, before.size() + c.bytesAllowed};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
            try {
                writer.append(c.group);
            } catch (const JournalError& error) {
                struct stat status {};
                // Measured while the writer still exists, so append itself must have restored the
                // size, not the destructor.
                const bool sizeKept = ::stat(path.c_str(), &status) == 0 &&
                                      static_cast<std::size_t>(status.st_size) == before.size();
                return error.kind() == Kind::Write && error.errorCode() == EFBIG && sizeKept ? 0 : 1;
            }
            return 2;
        });
        EXPECT_EQ(childStatus, 0);

        EXPECT_EQ(readFile(path), before);
        const JournalContents read = readJournal(path);
        EXPECT_EQ(read.records, (std::vector{First, Second}));
        EXPECT_EQ(read.droppedLines, 0u);
        {
            JournalWriter writer(path, Fingerprint, Shard, Pruning);
            EXPECT_EQ(writer.existing().records, (std::vector{First, Second}));
            // The limit applied to the child only, so the same group now goes through in full.
            writer.append(c.group);
        }
        auto expected = std::vector{First, Second};
        expected.insert(expected.end(), c.group.begin(), c.group.end());
        EXPECT_EQ(readJournal(path).records, expected);
    }
}

TEST_F(JournalTest, TheSameWriterAppendsAgainOnceTheFileSizeLimitIsLifted)
{
    writeJournal({First});
    const std::string before = readFile(path);
    // 0: the first append failed with EFBIG, the second succeeded; 1: otherwise; 3: setup failed.
    const int childStatus = exitStatusOfChild([&] {
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return 3;
        JournalWriter writer(path, Fingerprint, Shard, Pruning);
        rlimit original{};
        if (::getrlimit(RLIMIT_FSIZE, &original) != 0) return 3;
        // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again,
        // and the second append needs the old value back. Five bytes leave room for just the start
        // of Second.
        const rlimit lowered{before.size() + 5, original.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) return 3;
        try {
            writer.append(std::vector{Second, Third});
            return 1;
        } catch (const JournalError& error) {
            if (error.errorCode() != EFBIG) return 1;
        }
        if (::setrlimit(RLIMIT_FSIZE, &original) != 0) return 3;
        // The same writer must still know where the last whole line ends. If this throws, the
        // child exits with 99.
        writer.append(std::vector{Fourth});
        return 0;
    });
    EXPECT_EQ(childStatus, 0);
    const JournalContents read = readJournal(path);
    // Both records of the failed group are absent, and Fourth directly follows First.
    EXPECT_EQ(read.records, (std::vector{First, Fourth}));
    EXPECT_EQ(read.droppedLines, 0u);
}

TEST_F(JournalTest, AFailedWriteThrowsWriteWithTheFileAndTheCause)
{
    writeJournal({First});
    const int childStatus = exitStatusOfChild([&] {
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return 3;
        JournalWriter writer(path, Fingerprint, Shard, Pruning);
        // With a limit of zero no byte can be written, whatever the size of the journal.
        const rlimit limit{0, 0};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        try {
            writer.append(std::vector{Second});
        } catch (const JournalError& error) {
            const std::string what = error.what();
            const bool named = what.find(path.string()) != std::string::npos;
            const bool caused = what.find(errnoText(EFBIG)) != std::string::npos;
            // The message must fit on one line, so neither the path nor the cause may bring in a
            // line break.
            const bool oneLine = what.find('\n') == std::string::npos;
            return named && caused && oneLine ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(childStatus, 0) << "0: message names the file and strerror(EFBIG)";
}

TEST_F(JournalTest, RefusesAHeaderOfALaterOrUnknownVersion)
{
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // The version is judged before checksum and layout, since a later format may have changed
    // both: the second case has no checksum and still gets the version message. The 23-digit
    // version must be quoted as text, as it fits no 64-bit integer.
    const std::vector<Case> cases = {
        {"version 3", checkedLine("quendrix-journal 3 len1-39:base10:v3 3/8 1") + checkedLine("1 120"),
         "version 3 was written by a later program"},
        {"version 3 of another layout", "quendrix-journal 3 {\"fingerprint\":\"x\"}\n", "version 3 was written"},
        {"version 10", checkedLine("quendrix-journal 10 len1-39:base10:v3 3/8"), "version 10 was written"},
        {"version beyond 64 bits", "quendrix-journal 99999999999999999999999 x\n",
         "version 99999999999999999999999 was written"},
        {"version 0", checkedLine("quendrix-journal 0 len1-39:base10:v3 3/8"), "version 0 is unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.text);
        const JournalError readError = journalErrorOf([&] { readJournal(path); });
        EXPECT_EQ(readError.kind(), Kind::Unreadable);
        EXPECT_NE(std::string(readError.what()).find(c.message), std::string::npos) << readError.what();
        EXPECT_NE(std::string(readError.what()).find("reads versions 1 to 2"), std::string::npos);

        const JournalError writerError = journalErrorOf([&] { JournalWriter(path, Fingerprint, Shard, Pruning); });
        EXPECT_EQ(writerError.kind(), Kind::Unreadable);
        // Reader and writer must explain the refusal in the same words.
        EXPECT_EQ(std::string(writerError.what()), std::string(readError.what()));
        EXPECT_EQ(readFile(path), c.text);
    }
}

TEST_F(JournalTest, RefusesWhatIsNoJournal)
{
    std::string damagedHeader = header();
    damagedHeader[damagedHeader.size() - 2] ^= 0x01;
    struct Case {
        const char* name;
        std::string text;
    };
    // Most of these headers have a correct checksum, so it is their fields that make them
    // unreadable. The torn header belongs to another search, so a writer must not complete it as
    // it would its own.
    const std::vector<Case> cases = {
        {"a result file", "03/14/06 - 21:07:33\r\n153\r\n"},
        {"a header of another program", checkedLine("quendrix-results 1 x 3/8")},
        {"header with a wrong checksum", damagedHeader + checkedLine("1 120")},
        {"header without a shard", checkedLine("quendrix-journal 1 len1-39:base10:v3")},
        {"header with a field too many", checkedLine("quendrix-journal 1 len1-39:base10:v3 3/8 x")},
        {"version with a leading zero", checkedLine("quendrix-journal 01 len1-39:base10:v3 3/8")},
        {"version that is no number", checkedLine("quendrix-journal v1 len1-39:base10:v3 3/8")},
        {"header of another search, torn", "quendrix-journal 1 other:search 3/"},
        {"version 2 without a pruning version", checkedLine("quendrix-journal 2 len1-39:base10:v3 3/8")},
        {"version 2 with a pruning version that is no number",
         checkedLine("quendrix-journal 2 len1-39:base10:v3 3/8 x")},
        {"version 2 with a field too many", checkedLine("quendrix-journal 2 len1-39:base10:v3 3/8 1 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.text);
        const JournalError readError = journalErrorOf([&] { readJournal(path); });
        EXPECT_EQ(readError.kind(), Kind::Unreadable);
        EXPECT_EQ(readError.errorCode(), 0);
        EXPECT_NE(std::string(readError.what()).find(path.string()), std::string::npos) << readError.what();
        EXPECT_EQ(journalErrorOf([&] { JournalWriter(path, Fingerprint, Shard, Pruning); }).kind(), Kind::Unreadable);
        // The refused writer must not have overwritten or shortened a file that is not a journal.
        EXPECT_EQ(readFile(path), c.text);
    }
}

TEST_F(JournalTest, AWriterCompletesAnEmptyJournalOrItsOwnTornHeader)
{
    // Sizes run from an empty file to a header lacking just its newline; 20 bytes leave
    // "quendrix-journal 2 l", cut inside the fingerprint.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{20}, header().size() - 1}) {
        SCOPED_TRACE(size);
        writeFile(path, header().substr(0, size));
        // A reader has no expected header to compare with, so even an empty file is an error for
        // it.
        EXPECT_EQ(journalErrorOf([&] { readJournal(path); }).kind(), Kind::Unreadable);
        {
            JournalWriter writer(path, Fingerprint, Shard, Pruning);
            EXPECT_TRUE(writer.existing().records.empty());
            // The constructor completes the header before any append.
            EXPECT_EQ(readFile(path), header());
            writer.append(std::vector{First});
        }
        EXPECT_EQ(readJournal(path).records, std::vector{First});
    }
}

TEST_F(JournalTest, ReportsAFileThatCannotBeOpened)
{
    const auto missing = dir / "missing.journal";
    const JournalError missingError = journalErrorOf([&] { readJournal(missing); });
    EXPECT_EQ(missingError.kind(), Kind::Unreadable);
    EXPECT_EQ(missingError.errorCode(), ENOENT);
    // The whole message is compared, which fixes its form: path, what failed, cause.
    EXPECT_EQ(std::string(missingError.what()), missing.string() + ": cannot be opened: " + errnoText(ENOENT));

    const JournalError directoryError = journalErrorOf([&] { JournalWriter(dir.path(), Fingerprint, Shard, Pruning); });
    EXPECT_EQ(directoryError.kind(), Kind::Unreadable);
    EXPECT_EQ(directoryError.errorCode(), EISDIR);

    // Neither reading nor writing waits for the other end of a FIFO.
    const auto fifo = dir / "fifo.journal";
    // The calls below run in the test process without the child's alarm, so an open that waited
    // for a peer would hang the test run.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(journalErrorOf([&] { readJournal(fifo); }).kind(), Kind::Unreadable);
    EXPECT_EQ(journalErrorOf([&] { JournalWriter(fifo, Fingerprint, Shard, Pruning); }).kind(), Kind::Unreadable);
}

TEST_F(JournalTest, RejectsFieldsItCouldNotWriteUnambiguously)
{
    // Header fields are separated by single spaces and the header ends at the newline, so an empty
    // field or one with blanks would be split differently on reading. Control characters and bytes
    // outside ASCII are refused too.
    const std::vector<std::string> badFingerprints = {"",     "two words",         "tab\tbetween", "line\nbreak",
                                                      "\x7f", "gr\xc3\xb6\xc3\x9f"};
    for (const std::string& fingerprint : badFingerprints) {
        SCOPED_TRACE("fingerprint \"" + fingerprint + "\"");
        EXPECT_THROW(JournalWriter(path, fingerprint, Shard, Pruning), std::invalid_argument);
        // The arguments must be checked before the file is created, or a bad call would leave a
        // stray journal behind.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // "-" is how the whole search is recorded, so a shard of that name would read back as an empty
    // one.
    for (const std::string shard : {"-", "3 /8", "3/8\n"}) {
        SCOPED_TRACE("shard \"" + shard + "\"");
        EXPECT_THROW(JournalWriter(path, Fingerprint, shard, Pruning), std::invalid_argument);
        EXPECT_FALSE(std::filesystem::exists(path));
    }

    JournalWriter writer(path, Fingerprint, Shard, Pruning);
    writer.append(std::vector{First});
    const std::string text = readFile(path);
    for (const std::string hit : {"", "15a", "-153", " 153", "153 370", "1.5"}) {
        SCOPED_TRACE("hit \"" + hit + "\"");
        // The bad hit is the last item of the group, after a valid record and a valid hit. All of
        // it must be checked before the first byte is written, or Second would already be in the
        // file. "153 370" would read back as two hits.
        EXPECT_THROW(writer.append(std::vector{Second, TaskRecord{9, 9, {"1", hit}}}), std::invalid_argument);
        EXPECT_EQ(readFile(path), text);
    }
}

TEST_F(JournalTest, ResumesAJournalOfFormatOneAndKeepsItsHeader)
{
    // Format 1 ends its header after the shard and has no field for the pruning version.
    const std::string formatOne = checkedLine(std::string("quendrix-journal 1 ") + Fingerprint + " " + Shard);
    writeFile(path, formatOne + checkedLine("1 120"));
    {
        JournalWriter writer(path, Fingerprint, Shard, Pruning);
        EXPECT_EQ(writer.existing().format, 1);
        EXPECT_EQ(writer.existing().pruning, 0U);  // not known
        EXPECT_EQ(writer.existing().records, (std::vector<TaskRecord>{First}));
        writer.append(std::vector<TaskRecord>{Second});
    }
    // The header is not upgraded although the writer was given a pruning version, and the new
    // record uses the same line layout.
    EXPECT_EQ(readFile(path), formatOne + checkedLine("1 120") + checkedLine("2 3400 153 370"));
}

TEST_F(JournalTest, ReadsThePruningVersionAndTheLineOfEachRecord)
{
    writeFile(path, header() + checkedLine("1 120") + "damaged\n" + checkedLine("2 3400 153 370"));
    const JournalContents contents = readJournal(path);
    EXPECT_EQ(contents.format, 2);
    EXPECT_EQ(contents.pruning, 1U);
    EXPECT_EQ(contents.records, (std::vector<TaskRecord>{First, Second}));
    EXPECT_EQ(contents.lines, (std::vector<std::size_t>{2, 4}));
    EXPECT_EQ(contents.droppedLines, 1U);
}

TEST_F(JournalTest, AJournalOfAnotherPruningSaysItsPruningIsNotKnown)
{
    struct Case {
        const char* name;
        std::string records;
        std::string pruningAfter;  ///< in the header once another pruning has opened it
    };
    // Once records of two prunings may be mixed, no single version is true for the file, so 0 is
    // written. Without records there is nothing to mix and the new version 7 is taken over.
    const std::vector<Case> cases = {
        {"with records", checkedLine("1 120"), "0"},
        {"without records", "", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, header() + c.records);
        {
            JournalWriter writer(path, Fingerprint, Shard, 7);
            // existing() reports the value read on opening, although the header on disk has been
            // rewritten by then.
            EXPECT_EQ(writer.existing().pruning, 1U);  // what the records hold
        }
        EXPECT_EQ(readFile(path),
                  checkedLine(std::string("quendrix-journal 2 ") + Fingerprint + " " + Shard + " " + c.pruningAfter) +
                      c.records);
    }
}

TEST_F(JournalTest, KeepOnlyWritesTheJournalAnewWithoutTheDroppedRecords)
{
    // Holds a damaged line between records and a torn one at the end, so both kinds meet the
    // rewrite.
    writeFile(path, header() + checkedLine("1 120") + "damaged\n" + checkedLine("2 3400 153 370") +
                        checkedLine("3 56") + "torn");
    {
        JournalWriter writer(path, Fingerprint, Shard, Pruning);
        // Fatal on a mismatch, because the flags passed next correspond to the records one by one.
        ASSERT_EQ(writer.existing().records.size(), 3U);
        // Keeps First and Third and drops Second.
        writer.keepOnly({true, false, true});
        // The writer goes on appending to the new file, and still holds the lock on it.
        writer.append(std::vector<TaskRecord>{Fourth});
        EXPECT_EQ(journalErrorOf([&] { JournalWriter(path, Fingerprint, Shard, Pruning); }).kind(), Kind::Locked);
    }
    // The damaged line is gone as well, whereas merely opening a writer leaves it in place: the
    // rewrite carries over only the records that are kept.
    EXPECT_EQ(readFile(path), header() + checkedLine("1 120") + checkedLine("3 56") + checkedLine("4 7800 9926315"));
    // No file with this suffix may remain beside the journal once the rewrite is done.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".rewrite"));
}

}  // namespace
}  // namespace quendrix
