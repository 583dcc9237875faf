#pragma once

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/hit_format.h"
#include "cli/search_command_line.h"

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

/// Parses the arguments into `app`. Returns the exit status when that already settles the run:
/// 0 after --help or --version, 2 after one line on bad arguments.
inline std::optional<int> parseArguments(CLI::App& app, int argc, const char* const argv[],
                                         const CommandContext& context, const std::string& name)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), context.out);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::fprintf(context.out, "%s\n", version.what());
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fprintf(context.err, "%s: %s\n", name.c_str(), error.what());
        return 2;
    }
    return std::nullopt;
}

/// The format that --format and --json ask for; throws UsageError for an unknown format or one
/// that --json contradicts.
inline HitFormat chooseHitFormat(const std::string& formatText, bool formatGiven, bool json)
{
    const std::optional<HitFormat> format = formatGiven ? parseHitFormat(formatText) : HitFormat::Decimal;
    if (!format) throw UsageError("--format must be decimal, digits, json or bfile, not '" + formatText + "'");
    if (json && formatGiven && *format != HitFormat::Json)
        throw UsageError("--json and --format " + formatText + " contradict each other");
    return json ? HitFormat::Json : *format;
}

/// A duration as h:mm:ss.
inline std::string clockText(std::chrono::seconds duration)
{
    const long long total = duration.count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

}  // namespace quendrix::cli
