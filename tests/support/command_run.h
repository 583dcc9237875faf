#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "support/test_support.h"

namespace quendrix::testing {

/// What a run of quendrix-search left behind.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

/// A stream that writes into memory, so that it never meets a file-size limit.
class MemoryStream {
public:
    MemoryStream() : stream_(::open_memstream(&buffer_, &size_)) {}
    ~MemoryStream()
    {
        close();
        std::free(buffer_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    std::FILE* stream() const { return stream_; }
    std::string text()
    {
        close();
        return {buffer_, size_};
    }

private:
    void close()
    {
        if (stream_ != nullptr) std::fclose(std::exchange(stream_, nullptr));
    }

    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

struct RunSettings {
    std::FILE* out = nullptr;                      ///< standard output; in memory when null
    bool errIsTerminal = false;                    ///< standard error stands for a terminal
    const std::atomic<int>* stopSignal = nullptr;  ///< stands for the real program's signal handler
};

/// Runs the command in this process, its output in memory; the result file's clock shows
/// fixedTime(), and progress that goes to a log comes at every tick rather than once a minute.
inline Outcome run(const std::vector<std::string>& arguments, const RunSettings& settings = {})
{
    std::vector<const char*> argv{"quendrix-search"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    MemoryStream ownOut;
    MemoryStream err;
    cli::CommandContext context{settings.out != nullptr ? settings.out : ownOut.stream(), err.stream(),
                                settings.errIsTerminal, fixedTime, settings.stopSignal};
    context.progressLogInterval = std::chrono::seconds(0);
    Outcome outcome;
    outcome.status = cli::runCommand(static_cast<int>(argv.size()), argv.data(), context);
    outcome.out = ownOut.text();
    outcome.err = err.text();
    return outcome;
}

/// Each of the arguments is bad input: one line on standard error with its message, status 2,
/// nothing on standard output.
inline void expectBadInput(const std::vector<std::pair<std::vector<std::string>, std::string>>& cases)
{
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "quendrix-search: " + message + "\n");
    }
}

inline std::vector<std::string> lines(const std::string& text, char end = '\n')
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line, end);) result.push_back(line);
    return result;
}

}  // namespace quendrix::testing
