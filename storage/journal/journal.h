#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/line_file.h"

// A journal is a text file of lines, each ending in a space and the CRC-32 of the rest of the line as eight
// lower-case hex digits, then a newline:
//
//   quendrix-journal 2 <fingerprint> <shard, or - for the whole search> <pruning> <crc>
//   <task id> <nodes>[ <hit>...] <crc>
//
// Ids, node counts and the pruning version are decimal without leading zeros, hits are decimal digit strings.
// Format 1 has the same lines without the pruning version in the header; this code reads both and writes 2.
// Every later format starts with "quendrix-journal <version> ", so that this code can tell it apart and refuse it.

namespace quendrix {

/// One finished task of a search.
struct TaskRecord {
    std::uint64_t id = 0;
    std::uint64_t nodes = 0;        ///< digit choices the task examined
    std::vector<std::string> hits;  ///< decimal numbers (digits only), in the order found
    friend bool operator==(const TaskRecord&, const TaskRecord&) = default;
};

/// A journal that cannot be used; what() is an English one-line message naming the file and, where an
/// operating-system error caused it, strerror's text.
class JournalError : public std::runtime_error {
public:
    enum class Kind { Locked, OtherSearch, OtherShard, Unreadable, Write };
    JournalError(Kind kind, const std::filesystem::path& path, const std::string& problem, int errorCode = 0);
    Kind kind() const { return kind_; }
    int errorCode() const { return code_; }  ///< errno where one applies, else 0

private:
    Kind kind_;
    int code_;
};

struct JournalContents {
    int format = 0;           ///< the format version of the file
    std::string fingerprint;  ///< identifies the search: printable ASCII without spaces, not empty
    std::string shard;        ///< e.g. "3/8", or "" when the whole search runs in one journal
    /// The version of the pruning that counted the nodes (see JournalWriter): 0 where it is not known, in
    /// format 1 or where records of several prunings are kept.
    std::uint64_t pruning = 0;
    std::vector<TaskRecord> records;  ///< every line with a good checksum, in file order (duplicates kept)
    std::vector<std::size_t> lines;   ///< the line number of each record, the header's being 1
    std::size_t droppedLines = 0;     ///< lines dropped: bad checksum, malformed, or a torn last line
};

/// The format version this code writes; it also reads format 1.
inline constexpr int JournalFormatVersion = 2;

/// Reads a journal without changing it and without a lock (used by the merge). JournalError(Unreadable)
/// when it cannot be opened/read or its first line is not a journal header of a version this code reads
/// (a header of a later format version is refused with a message saying so, never misread).
JournalContents readJournal(const std::filesystem::path& path);

/// A journal open for appending, locked against every other writer, in this process or another, for its lifetime
/// (flock(2): advisory, and only as reliable as the file system's locks). One thread at a time may use it.
///
/// The library leaves signal dispositions alone: beyond a file-size limit (RLIMIT_FSIZE) the system sends
/// SIGXFSZ, which ends the process unless the caller ignores it; ignored, append() throws Write with EFBIG.
class JournalWriter {
public:
    /// Opens or creates the journal. Takes an exclusive non-blocking flock(2); held elsewhere ->
    /// JournalError(Locked) without touching the file. A new or empty file, or one holding only a torn piece
    /// of this writer's own header, gets the header line with `pruning`, the version of the pruning whose node
    /// counts the records will hold (from 1), fsynced (and the directory fsynced when the file was created). A
    /// journal of format 2 and another pruning is written anew with a header that says none (0) where it holds
    /// records, with `pruning` where it holds none. An existing journal of another fingerprint -> OtherSearch, of the
    /// same fingerprint but another shard -> OtherShard; both leave the file untouched. The lines after the last good
    /// record (a torn or corrupt end) are cut off (ftruncate + fsync), so appends start on a fresh line; corrupt lines
    /// in the middle are skipped and counted in droppedLines, never trusted. A fingerprint or shard that cannot be
    /// written (see JournalContents; a shard may not be "-") throws std::invalid_argument.
    JournalWriter(const std::filesystem::path& path, const std::string& fingerprint, const std::string& shard,
                  std::uint64_t pruning);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    /// The journal as it was read on opening, the lines cut off counted as dropped; later appends are not added.
    const JournalContents& existing() const { return existing_; }

    /// Writes the journal anew with the header and the records of existing() that `keep` marks (by index), and
    /// without the lines that failed their check: for records the caller found damaged, whose tasks then run
    /// again. The new file replaces the old one whole (rename(2)), under the same lock; existing() stays as
    /// read. On failure JournalError(Write) and the old file stays.
    void keepOnly(const std::vector<bool>& keep);

    /// Appends the records, one line each, with one write and one fsync (group commit); returns only once
    /// they are on disk. On any failure (ENOSPC, EFBIG from a file-size limit, EIO, short write) it cuts the
    /// file back to its last whole line and throws JournalError(Write, errno); the journal still resumes.
    /// A hit that is not a digit string throws std::invalid_argument before anything is written.
    void append(std::span<const TaskRecord> records);

private:
    void writeHeader();
    [[noreturn]] void failWrite(int errorCode);

    std::filesystem::path path_;
    std::string fingerprint_;
    std::string shard_;
    std::uint64_t pruning_;
    std::uint64_t headerPruning_;  ///< what the header says: pruning_, or 0 where records of another are kept
    JournalContents existing_;
    int descriptor_ = -1;
    storage::LineAppender lines_;  ///< appends synced whole lines after the last good one
};

}  // namespace quendrix
