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
//   quendrix-journal 1 <fingerprint> <shard, or - for the whole search> <crc>
//   <task id> <nodes>[ <hit>...] <crc>
//
// Ids and node counts are decimal without leading zeros, hits are decimal digit strings. Every later format
// starts with "quendrix-journal <version> ", so that this code can tell it apart and refuse it.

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
    std::string fingerprint;          ///< identifies the search: printable ASCII without spaces, not empty
    std::string shard;                ///< e.g. "3/8", or "" when the whole search runs in one journal
    std::vector<TaskRecord> records;  ///< every line with a good checksum, in file order (duplicates kept)
    std::size_t droppedLines = 0;     ///< lines dropped: bad checksum, malformed, or a torn last line
};

/// The format version this code writes and the only one it reads.
inline constexpr int JournalFormatVersion = 1;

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
    /// of this writer's own header, gets the header line, fsynced (and the directory fsynced when the file was
    /// created). An existing journal of another fingerprint -> OtherSearch, of the same fingerprint but another
    /// shard -> OtherShard; both leave the file untouched. The lines after the last good record (a torn or
    /// corrupt end) are cut off (ftruncate + fsync), so appends start on a fresh line; corrupt lines in the
    /// middle are skipped and counted in droppedLines, never trusted. A fingerprint or shard that cannot be
    /// written (see JournalContents; a shard may not be "-") throws std::invalid_argument.
    JournalWriter(const std::filesystem::path& path, const std::string& fingerprint, const std::string& shard);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    /// The journal as it was read on opening, the lines cut off counted as dropped; later appends are not added.
    const JournalContents& existing() const { return existing_; }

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
    JournalContents existing_;
    int descriptor_ = -1;
    storage::LineAppender lines_;  ///< appends synced whole lines after the last good one
};

}  // namespace quendrix
