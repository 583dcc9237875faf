#pragma once

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace quendrix::cli {

inline constexpr const char* Program = "quendrix-search";

/// Input the command cannot run with; what() is the message for the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Lines to a stream, remembering the first failure to write.
class LineWriter {
public:
    explicit LineWriter(std::FILE* stream) : stream_(stream) {}

    void line(const std::string& text)
    {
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

/// A duration as h:mm:ss.
inline std::string clockText(std::chrono::seconds duration)
{
    const long long total = duration.count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

}  // namespace quendrix::cli
