#include "storage/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quendrix::storage {
namespace {

/// Writes all of `text` at `offset`: 0, or the errno of the write that failed.
int writeAllAt(int descriptor, std::string_view text, std::uint64_t offset)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::pwrite(descriptor, text.data() + written, text.size() - written,
                                       static_cast<off_t>(offset + written));
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return count < 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace

OpenedFile openRegularFile(const std::filesystem::path& path, int flags, mode_t mode)
{
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    if (descriptor < 0) {
        // ENXIO: a FIFO without a reader, or a socket.
        return {-1, errno == ENXIO ? NotRegularFile : errno};
    }
    struct stat status {};
    int error = 0;
    if (::fstat(descriptor, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = NotRegularFile;
    else if (const int fileFlags = ::fcntl(descriptor, F_GETFL);
             fileFlags < 0 || ::fcntl(descriptor, F_SETFL, fileFlags & ~O_NONBLOCK) != 0)
        error = errno;
    if (error == 0) return {descriptor, 0};
    ::close(descriptor);
    return {-1, error};
}

int LineAppender::append(std::string_view lines)
{
    if (cutPending_) {
        if (const int error = cutBack()) return error;
    }
    int error = writeAllAt(descriptor_, lines, end_);
    if (error == 0 && sync_ && ::fsync(descriptor_) != 0) error = errno;
    if (error != 0) {
        // A piece of a line must not stay behind; when the cut fails too, the next append tries it again.
        cutBack();
        return error;
    }
    end_ += lines.size();
    return 0;
}

int LineAppender::cutBack()
{
    cutPending_ = ::ftruncate(descriptor_, static_cast<off_t>(end_)) != 0 || (sync_ && ::fsync(descriptor_) != 0);
    return cutPending_ ? errno : 0;
}

}  // namespace quendrix::storage
