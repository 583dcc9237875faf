/*
 * Writes text lines to a stream it does not own and keeps the first error, so a caller can write
 * everything and ask once, after flush().
 */
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>

namespace quendrix::cli {

/// Lines to a stream, remembering the first failure to write.
class LineWriter {
public:
    explicit LineWriter(std::FILE* stream) : stream_(stream) {}

    void line(const std::string& text)
    {
        // After a failure nothing more is written. EIO stands in when errno is zero, since a zero
        // error_ means success.
        if (error_ == 0 && (std::fputs(text.c_str(), stream_) == EOF || std::fputc('\n', stream_) == EOF))
            error_ = errno != 0 ? errno : EIO;
    }
    void flush()
    {
        if (error_ == 0 && std::fflush(stream_) == EOF) error_ = errno != 0 ? errno : EIO;
    }
    bool ok() const { return error_ == 0; }
    int error() const { return error_; }

private:
    std::FILE* stream_;
    int error_ = 0;
};

}  // namespace quendrix::cli
