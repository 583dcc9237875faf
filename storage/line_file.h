#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quendrix::storage {

/// The error of a path that names no regular file: a directory, a FIFO, a device or a socket.
inline constexpr int NotRegularFile = -1;

/// What openRegularFile() gives: a descriptor, or the reason there is none.
struct OpenedFile {
    int descriptor = -1;
    int error = 0;  ///< errno of the call that failed, or NotRegularFile
};

/// Opens `path` with `flags` (O_CLOEXEC added) and accepts only a regular file. The open never
/// waits for the other end of a FIFO; the descriptor it gives blocks as usual.
OpenedFile openRegularFile(const std::filesystem::path& path, int flags, mode_t mode = 0666);

/// Appends text of whole lines to a file at a known end and keeps the file to whole lines: when a
/// write fails part way, the file is cut back to the end of the last whole append, and as long as
/// that cut has not succeeded, every later append tries it first. Appends with `sync` return once
/// the text is on disk.
class LineAppender {
public:
    LineAppender() = default;
    /// `end`: where the file's whole lines end; whatever lies beyond is cut off by cutBack().
    LineAppender(int descriptor, std::uint64_t end, bool sync) : descriptor_(descriptor), end_(end), sync_(sync) {}

    /// Writes all of `lines` at the end. 0, or the errno of the call that failed (EIO for a write
    /// that wrote nothing).
    int append(std::string_view lines);
    /// Cuts the file back to end(): 0, or the errno of the call that failed.
    int cutBack();
    std::uint64_t end() const { return end_; }

private:
    int descriptor_ = -1;
    std::uint64_t end_ = 0;
    bool sync_ = false;
    bool cutPending_ = false;
};

}  // namespace quendrix::storage
