/*
 * Keeps the finished tasks of a search in a text file: a header line that names the search, then
 * one line per task, each line closed by its own checksum. readJournal only reads and parses; a
 * JournalWriter locks the file, parses what is there, refuses a journal of another search or
 * shard, cuts off a damaged end and then appends. parseJournal serves both and also records byte
 * positions, by which the writer cuts and rewrites. Rewriting goes through a second file that is
 * renamed over the first, after which the writer continues on the new descriptor.
 */
#include "storage/journal/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/crc.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "storage/line_file.h"

namespace quendrix {

namespace {

constexpr std::string_view Magic = "quendrix-journal";
constexpr std::string_view WholeSearchShard = "-";
constexpr std::size_t ChecksumDigits = 8;

// With error code 0 the message ends after the problem; otherwise the system's text follows, as in
// "a.log: cannot be opened: Permission denied".
std::string errorMessage(const std::filesystem::path& path, const std::string& problem, int errorCode)
{
    std::string message = path.string() + ": " + problem;
    if (errorCode != 0) message += ": " + std::generic_category().message(errorCode);
    return message;
}

[[noreturn]] void throwUnreadable(const std::filesystem::path& path, const std::string& problem, int errorCode = 0)
{
    throw JournalError(JournalError::Kind::Unreadable, path, problem, errorCode);
}

std::uint32_t checksum(std::string_view text)
{
    boost::crc_32_type crc;
    crc.process_bytes(text.data(), text.size());
    return crc.checksum();
}

/// The line with its checksum and newline appended.
void appendChecked(std::string& out, std::string_view body)
{
    static constexpr char HexDigits[] = "0123456789abcdef";
    const std::uint32_t crc = checksum(body);
    out += body;
    out += ' ';
    // The highest four bits come first and leading zeros are kept, so the checksum has the eight
    // digits that verifiedBody demands. The body "123456789" becomes "123456789 cbf43926".
    for (int shift = 28; shift >= 0; shift -= 4) out += HexDigits[(crc >> shift) & 0xfu];
    out += '\n';
}

/// The line without its checksum when the checksum is well-formed and matches the rest of the line.
std::optional<std::string_view> verifiedBody(std::string_view line)
{
    // The last space divides body and checksum, since the body holds spaces of its own. Digits are
    // accepted only as appendChecked writes them, so an uppercase A to F fails the line.
    const std::size_t space = line.rfind(' ');
    if (space == std::string_view::npos || line.size() - space - 1 != ChecksumDigits) return std::nullopt;
    std::uint32_t stored = 0;
    for (const char digit : line.substr(space + 1)) {
        if (digit >= '0' && digit <= '9')
            stored = stored << 4 | static_cast<std::uint32_t>(digit - '0');
        else if (digit >= 'a' && digit <= 'f')
            stored = stored << 4 | static_cast<std::uint32_t>(digit - 'a' + 10);
        else
            return std::nullopt;
    }
    const std::string_view body = line.substr(0, space);
    if (checksum(body) != stored) return std::nullopt;
    return body;
}

bool isDigits(std::string_view text)
{
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

/// Printable ASCII without spaces: a field that needs no escaping.
bool isPlainField(std::string_view text)
{
    if (text.empty()) return false;
    for (const char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

/// A decimal number as the writer writes it: no sign, no leading zero, within 64 bits.
std::optional<std::uint64_t> parseCount(std::string_view text)
{
    // "0" passes and "007" does not, so each value has just one accepted spelling.
    // 18446744073709551615 is the largest; one more makes from_chars report an error.
    if (!isDigits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// Splits at single spaces; an empty field (two spaces, a leading or trailing one) makes it fail.
std::optional<std::vector<std::string_view>> splitFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = text.find(' ', start);
        // Without a further space, npos - start is more than what remains and substr stops at the
        // end of the text. The fields are views into the text, which must outlive them.
        const std::string_view field = text.substr(start, space - start);
        if (field.empty()) return std::nullopt;
        fields.push_back(field);
        if (space == std::string_view::npos) return fields;
        start = space + 1;
    }
}

// The fields are id, nodes and then the hits, of which there may be none: "7 120 153 370" before
// its checksum is task 7 with 120 nodes and two hits. One bad field discards the whole line.
std::optional<TaskRecord> parseRecord(std::string_view line)
{
    const auto body = verifiedBody(line);
    if (!body) return std::nullopt;
    const auto fields = splitFields(*body);
    if (!fields || fields->size() < 2) return std::nullopt;
    const auto id = parseCount((*fields)[0]);
    const auto nodes = parseCount((*fields)[1]);
    if (!id || !nodes) return std::nullopt;
    TaskRecord record{*id, *nodes, {}};
    for (std::size_t i = 2; i < fields->size(); ++i) {
        if (!isDigits((*fields)[i])) return std::nullopt;
        // Hits stay text and are not run through parseCount, because they can have more digits
        // than 64 bits hold.
        record.hits.emplace_back((*fields)[i]);
    }
    return record;
}

// Written in the current format, whatever format the file had before. The constructor also
// compares a short file with this exact text to recognize a header that was cut off.
std::string headerLine(const std::string& fingerprint, const std::string& shard, std::uint64_t pruning)
{
    std::string body(Magic);
    body += ' ' + std::to_string(JournalFormatVersion) + ' ' + fingerprint + ' ';
    body += shard.empty() ? std::string(WholeSearchShard) : shard;
    body += ' ' + std::to_string(pruning);
    std::string line;
    appendChecked(line, body);
    return line;
}

void appendRecordLine(std::string& out, const TaskRecord& record)
{
    std::string body = std::to_string(record.id) + ' ' + std::to_string(record.nodes);
    for (const std::string& hit : record.hits) body += ' ' + hit;
    appendChecked(out, body);
}

// recordSpans matches contents.records entry by entry, so the same index finds a record and its
// bytes in the file. Damaged lines have an entry in neither.
struct ParsedJournal {
    JournalContents contents;
    std::uint64_t wholeLinesSize = 0;  ///< bytes up to the end of the last good line
    std::size_t headerSize = 0;        ///< bytes of the header line
    /// Where each record's line starts and how long it is, its newline included.
    std::vector<std::pair<std::size_t, std::size_t>> recordSpans;
};

/// Reads the header, refusing what is no journal of a format version this code reads, then every
/// record line.
ParsedJournal parseJournal(const std::filesystem::path& path, std::string_view text)
{
    if (text.empty()) throwUnreadable(path, "the journal is empty");
    const std::size_t headerEnd = text.find('\n');
    const std::string_view first = text.substr(0, headerEnd);
    if (!first.starts_with(std::string(Magic) + ' ')) throwUnreadable(path, "not a Quendrix journal");
    // The version is read before the checksum: a later format may check its lines differently.
    const std::string_view rest = first.substr(Magic.size() + 1);
    const std::string_view version = rest.substr(0, rest.find(' '));
    // This repeats part of parseCount's test so that its failure below can mean only overflow:
    // "01" is a damaged header, while a version of thirty digits is reported as that of a later
    // program.
    if (!isDigits(version) || (version.size() > 1 && version[0] == '0'))
        throwUnreadable(path, "the journal's header is damaged");
    const auto format = parseCount(version);  // none: beyond 64 bits
    if (!format || *format < 1 || *format > static_cast<std::uint64_t>(JournalFormatVersion)) {
        const bool later = !format || *format > static_cast<std::uint64_t>(JournalFormatVersion);
        throwUnreadable(path, "journal format version " + std::string(version) +
                                  (later ? " was written by a later program;" : " is unknown;") +
                                  " this program reads versions 1 to " + std::to_string(JournalFormatVersion));
    }
    if (headerEnd == std::string_view::npos) throwUnreadable(path, "the journal's header is incomplete");
    const auto body = verifiedBody(first);
    const auto fields = body ? splitFields(*body) : std::nullopt;
    // Format 1 has magic, version, fingerprint and shard; later formats add the pruning. For
    // format 1 the pruning in the contents keeps its default.
    const std::size_t fieldCount = *format == 1 ? 4 : 5;
    if (!fields || fields->size() != fieldCount || !isPlainField((*fields)[2]) || !isPlainField((*fields)[3]))
        throwUnreadable(path, "the journal's header is damaged");

    ParsedJournal parsed;
    parsed.contents.format = static_cast<int>(*format);
    parsed.contents.fingerprint = (*fields)[2];
    if ((*fields)[3] != WholeSearchShard) parsed.contents.shard = (*fields)[3];
    if (fieldCount == 5) {
        const auto pruning = parseCount((*fields)[4]);
        if (!pruning) throwUnreadable(path, "the journal's header is damaged");
        parsed.contents.pruning = *pruning;
    }
    parsed.wholeLinesSize = headerEnd + 1;
    parsed.headerSize = headerEnd + 1;
    std::size_t lineNumber = 1;
    for (std::size_t start = headerEnd + 1; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        ++lineNumber;
        if (end == std::string_view::npos) {  // torn: the write of this line never finished
            ++parsed.contents.droppedLines;
            break;
        }
        if (auto record = parseRecord(text.substr(start, end - start))) {
            parsed.contents.records.push_back(std::move(*record));
            parsed.contents.lines.push_back(lineNumber);
            parsed.recordSpans.emplace_back(start, end + 1 - start);
            // Only a good line moves this mark. With a header of 50 bytes and lines of 20, good,
            // bad, good gives 110, and the bad line stays in the file; good, good, bad gives 90,
            // and the writer cuts the bad one off.
            parsed.wholeLinesSize = end + 1;
        } else {
            ++parsed.contents.droppedLines;
        }
        start = end + 1;
    }
    return parsed;
}

/// Opens a regular file, or throws Unreadable.
int openJournalFile(const std::filesystem::path& path, int flags)
{
    const storage::OpenedFile opened = storage::openRegularFile(path, flags);
    if (opened.error == storage::NotRegularFile) throwUnreadable(path, "not a regular file");
    if (opened.error != 0) throwUnreadable(path, "cannot be opened", opened.error);
    return opened.descriptor;
}

/// The whole file from its start, or the errno of the failed read.
std::string readWholeFile(const std::filesystem::path& path, int descriptor)
{
    std::string text;
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        // pread takes its own offset and leaves the descriptor's position alone, so a writer can
        // read its open file again between appends.
        const ssize_t count = ::pread(descriptor, buffer, sizeof buffer, offset);
        if (count == 0) return text;
        if (count < 0) {
            if (errno == EINTR) continue;
            throwUnreadable(path, "cannot be read", errno);
        }
        text.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

/// 0, or the errno of the failed sync; file systems that cannot sync a directory count as done.
int syncDirectoryOf(const std::filesystem::path& path)
{
    // A bare file name has an empty parent path, which stands for the current directory.
    const std::filesystem::path parent = path.parent_path().empty() ? "." : path.parent_path();
    const int descriptor = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return errno;
    // errno is saved before the close, which could overwrite it.
    const int error = ::fsync(descriptor) == 0 || errno == EINVAL ? 0 : errno;
    ::close(descriptor);
    return error;
}

}  // namespace

JournalError::JournalError(Kind kind, const std::filesystem::path& path, const std::string& problem, int errorCode)
    : std::runtime_error(errorMessage(path, problem, errorCode)), kind_(kind), code_(errorCode)
{
}

// Takes no lock and changes nothing, so it also works while a writer holds the file. A line caught
// half written is counted as dropped.
JournalContents readJournal(const std::filesystem::path& path)
{
    const int descriptor = openJournalFile(path, O_RDONLY);
    std::string text;
    try {
        text = readWholeFile(path, descriptor);
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    ::close(descriptor);
    return parseJournal(path, text).contents;
}

JournalWriter::JournalWriter(const std::filesystem::path& path, const std::string& fingerprint,
                             const std::string& shard, std::uint64_t pruning)
    : path_(path), fingerprint_(fingerprint), shard_(shard), pruning_(pruning), headerPruning_(pruning)
{
    // 0 is kept for the header of a journal whose records come from different prunings. These
    // checks precede the open, so a bad argument creates no file.
    if (pruning == 0) throw std::invalid_argument("a journal's pruning version must be at least 1");
    if (!isPlainField(fingerprint))
        throw std::invalid_argument("a journal's fingerprint must be printable ASCII without spaces");
    if (!shard.empty() && (!isPlainField(shard) || shard == WholeSearchShard))
        throw std::invalid_argument("a journal's shard must be printable ASCII without spaces, and not \"-\"");

    descriptor_ = openJournalFile(path, O_RDWR | O_CREAT);
    try {
        // The lock comes before the read, so that no other JournalWriter can change the file
        // between reading and appending. LOCK_NB makes a held lock fail at once instead of
        // waiting.
        if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) throw JournalError(JournalError::Kind::Locked, path, "locked by another writer");
            throw JournalError(JournalError::Kind::Locked, path, "cannot be locked", errno);
        }
        const std::string text = readWholeFile(path, descriptor_);
        const std::string header = headerLine(fingerprint, shard, pruning);
        // Empty, or a header whose first write was cut short: nothing has been recorded yet.
        if (text.size() < header.size() && std::string_view(header).starts_with(text)) {
            existing_ = JournalContents{JournalFormatVersion, fingerprint, shard, pruning, {}, {}, 0};
            writeHeader();
            return;
        }
        ParsedJournal parsed = parseJournal(path, text);
        // Both identity checks run before the first change to the file, so a journal that is
        // refused keeps its contents, even a damaged end.
        if (parsed.contents.fingerprint != fingerprint)
            throw JournalError(JournalError::Kind::OtherSearch, path,
                               "the journal belongs to another search (fingerprint " + parsed.contents.fingerprint +
                                   ", not " + fingerprint + ")");
        if (parsed.contents.shard != shard) {
            const auto name = [](const std::string& s) { return s.empty() ? "the whole search" : "shard " + s; };
            throw JournalError(JournalError::Kind::OtherShard, path,
                               "the journal belongs to " + name(parsed.contents.shard) + ", not " + name(shard));
        }
        existing_ = std::move(parsed.contents);
        lines_ = storage::LineAppender(descriptor_, parsed.wholeLinesSize, true);
        // Without the cut, the next record would join a torn line: "7 12" followed by "8 40" would
        // read as "7 128 40", and its checksum would fail, losing the new record.
        if (parsed.wholeLinesSize < text.size()) {
            if (const int error = lines_.cutBack())
                throw JournalError(JournalError::Kind::Write, path, "cannot be cut back to its last whole line", error);
        }
        // Node counts of another pruning and this one's would stand in one journal: its header then
        // says that the pruning is not known.
        if (existing_.format >= 2 && existing_.pruning != pruning) {
            // Without records there is nothing to mix, and the header simply takes the new
            // pruning. A format 1 journal does not come here, as its header has no place for one.
            headerPruning_ = existing_.records.empty() ? pruning : 0;
            keepOnly(std::vector<bool>(existing_.records.size(), true));
        }
    } catch (...) {
        ::close(descriptor_);
        // The destructor does not run when the constructor throws, so the descriptor, and the lock
        // with it, is given up here. If keepOnly has already switched files, this closes the new
        // one.
        throw;
    }
}

JournalWriter::~JournalWriter() { ::close(descriptor_); }

void JournalWriter::writeHeader()
{
    lines_ = storage::LineAppender(descriptor_, 0, true);
    if (const int error = lines_.append(headerLine(fingerprint_, shard_, pruning_))) failWrite(error);
    // The file may be new: its directory entry must reach the disk too.
    if (const int error = syncDirectoryOf(path_)) failWrite(error);
}

// The whole batch is checked and put together before anything is written, so one bad hit throws
// and leaves the file without any record of the batch. The digit check matches parseRecord, which
// would drop such a line on the next reading.
void JournalWriter::append(std::span<const TaskRecord> records)
{
    if (records.empty()) return;
    std::string text;
    for (const TaskRecord& record : records) {
        for (const std::string& hit : record.hits)
            if (!isDigits(hit)) throw std::invalid_argument("a hit must be a decimal digit string: \"" + hit + "\"");
        appendRecordLine(text, record);
    }
    if (const int error = lines_.append(text)) failWrite(error);
}

// keep is indexed by the order of the good records in the file. Records past its end, such as
// those appended since opening, are kept: {true, false} on three records keeps the first and
// third. Damaged lines are not carried over.
void JournalWriter::keepOnly(const std::vector<bool>& keep)
{
    // The file holds what was read on opening, less a torn end: read it again for the lines themselves.
    const std::string text = readWholeFile(path_, descriptor_);
    const ParsedJournal parsed = parseJournal(path_, text);
    // A format 1 header is copied byte for byte, because a new one would have to state a pruning
    // the old file never recorded.
    std::string kept = parsed.contents.format == 1 ? text.substr(0, parsed.headerSize)
                                                   : headerLine(fingerprint_, shard_, headerPruning_);
    for (std::size_t i = 0; i < parsed.recordSpans.size(); ++i)
        if (i >= keep.size() || keep[i]) kept += text.substr(parsed.recordSpans[i].first, parsed.recordSpans[i].second);

    // The new file is locked before it takes the journal's name, so that no other writer can open it unlocked.
    std::filesystem::path replacement = path_;
    replacement += ".rewrite";
    // The replacement lies beside the journal, so the rename stays within one directory and swaps
    // the files in one step. O_TRUNC empties a leftover from an interrupted rewrite.
    const storage::OpenedFile opened = storage::openRegularFile(replacement, O_RDWR | O_CREAT | O_TRUNC);
    if (opened.error != 0)
        throw JournalError(JournalError::Kind::Write, replacement, "cannot be created",
                           opened.error == storage::NotRegularFile ? EEXIST : opened.error);
    storage::LineAppender lines(opened.descriptor, 0, true);
    int error = ::flock(opened.descriptor, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
    if (error == 0) error = lines.append(kept);
    // Renamed only once the new content is written in full. Until then the journal is untouched,
    // and after a failure the writer still holds it, locked, through the old descriptor.
    if (error == 0 && ::rename(replacement.c_str(), path_.c_str()) != 0) error = errno;
    if (error != 0) {
        ::close(opened.descriptor);
        ::unlink(replacement.c_str());
        throw JournalError(JournalError::Kind::Write, path_, "cannot be written anew", error);
    }
    ::close(descriptor_);
    // The old descriptor now belongs to a file without a name. Descriptor and appender must change
    // together, or later records would not reach the journal.
    descriptor_ = opened.descriptor;
    lines_ = lines;
    if (const int syncError = syncDirectoryOf(path_)) failWrite(syncError);
}

void JournalWriter::failWrite(int errorCode)
{
    throw JournalError(JournalError::Kind::Write, path_, "cannot be written", errorCode);
}

}  // namespace quendrix
