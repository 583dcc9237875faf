#include "cli/search_command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/parallel_search.h"
#include "resultfile/result_file.h"

namespace quendrix::cli {
namespace {

constexpr const char* Program = "quendrix-search";

/// Input the search cannot run with; what() is the message for the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    int lower = 1;
    int upper = 1;
    std::optional<WideNumber> first;
    std::optional<WideNumber> last;
    unsigned threads = 1;
    bool json = false;
    bool count = false;
    bool progress = false;
    std::string output;  ///< the result file, if any
    bool force = false;
};

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int digitCount(const WideNumber& value) { return static_cast<int>(decimalText(value).size()); }

int parseLength(const std::string& text, const char* name)
{
    const std::optional<unsigned> value = allDigits(text) && text.size() <= 3 ? parseDecimal<unsigned>(text)
                                                                              : std::nullopt;
    if (!value || *value < 1 || *value > LongestNarcissisticLength)
        throw UsageError(std::string(name) + " must be a digit count from 1 to 60, not '" + text + "'");
    return static_cast<int>(*value);
}

WideNumber parseBound(const std::string& text, const char* name, int upper)
{
    const std::optional<WideNumber> value = parseDecimal<WideNumber>(text);
    if (!value) throw UsageError(std::string(name) + " must be a whole number written with digits, not '" + text + "'");
    if (digitCount(*value) > upper)
        throw UsageError(std::string(name) + " " + decimalText(*value) + " has " + std::to_string(digitCount(*value)) +
                         " digits, more than UPPER (" + std::to_string(upper) + ")");
    return *value;
}

unsigned parseThreads(const std::string& text)
{
    const std::optional<unsigned> value = allDigits(text) && text.size() <= 4 ? parseDecimal<unsigned>(text)
                                                                              : std::nullopt;
    if (!value || *value < 1 || *value > 1024)
        throw UsageError("--threads must be a number of threads from 1 to 1024, not '" + text + "'");
    return *value;
}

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

/// One line of progress on a terminal, rewritten in place.
class ProgressLine {
public:
    ProgressLine(std::FILE* stream, bool enabled) : stream_(stream), enabled_(enabled) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const SearchProgress& progress)
    {
        if (!enabled_ || progress.tasks == 0) return;
        std::fprintf(stream_, "\r\x1b[Ksearching: %3zu%% done, %d of %d lengths reported",
                     progress.tasksDone * 100 / progress.tasks, progress.lengthsDone, progress.lengths);
        std::fflush(stream_);
        shown_ = true;
    }
    void clear()
    {
        if (!shown_) return;
        std::fputs("\r\x1b[K", stream_);
        std::fflush(stream_);
        shown_ = false;
    }

private:
    std::FILE* stream_;
    bool enabled_;
    bool shown_ = false;
};

std::string jsonHit(const std::string& number, int digits)
{
    return R"({"number":")" + number + R"(","digits":)" + std::to_string(digits) + "}";
}

std::string describeLengths(const Options& options)
{
    std::string text = std::to_string(options.lower);
    if (options.upper != options.lower) text += " to " + std::to_string(options.upper);
    text += options.upper == 1 ? " digit" : " digits";
    if (options.first) text += ", from " + decimalText(*options.first);
    if (options.last)
        text += options.first ? " to " + decimalText(*options.last) : ", up to " + decimalText(*options.last);
    return text;
}

/// The last number the search looks at, for the result file's last line.
WideNumber lastNumberExamined(const Options& options)
{
    const WideNumber largest = wideTenToThe(options.upper) - 1;
    return options.last ? std::min(*options.last, largest) : largest;
}

/// Whether the options cover every number that can be narcissistic.
bool coversEverything(const Options& options)
{
    const WideNumber largest = wideTenToThe(LongestNarcissisticLength) - 1;
    return options.lower == 1 && options.upper == LongestNarcissisticLength &&
           (!options.first || *options.first == 0) && (!options.last || *options.last >= largest);
}

}  // namespace

int runSearchCommand(int argc, const char* const argv[], std::FILE* out, std::FILE* err, bool errIsTerminal,
                     const LocalClock& clock)
{
    CLI::App app(
        "Finds the narcissistic numbers with LOWER to UPPER digits: the numbers equal to the sum of their "
        "digits, each raised to the number of digits (153 = 1^3 + 5^3 + 3^3). No narcissistic number "
        "has more than 60 digits, so 'quendrix-search 1 60' finds them all.",
        Program);
    app.set_version_flag("--version", std::string(Program) + " " + QUENDRIX_VERSION);
    app.footer(
        "Hits go to standard output in ascending order, one a line, each as soon as every shorter number "
        "is settled; a summary goes to standard error. Exit status: 0 when the search ran, 1 when its "
        "results could not be written, 2 for bad input.\n\nExamples:\n"
        "  quendrix-search 1 60            every narcissistic number there is\n"
        "  quendrix-search 39 --json       the two with 39 digits, as JSON lines\n"
        "  quendrix-search 3 19 --count    how many the window's range holds");

    std::string lowerText;
    std::string upperText;
    std::string firstText;
    std::string lastText;
    std::string threadsText;
    Options options;
    options.progress = errIsTerminal;
    app.add_option("LOWER", lowerText, "the shortest digit count, 1 to 60")->required()->type_name("");
    const CLI::Option* upperOption =
        app.add_option("UPPER", upperText, "the longest digit count, 1 to 60 (default: LOWER)")->type_name("");
    const CLI::Option* firstOption = app.add_option("--first", firstText, "only numbers from N on")->type_name("N");
    const CLI::Option* lastOption = app.add_option("--last", lastText, "only numbers up to N")->type_name("N");
    const CLI::Option* threadsOption =
        app.add_option("--threads", threadsText, "threads to search on (default: one per core)")->type_name("K");
    app.add_flag("--json", options.json, R"(one JSON object a hit: {"number":"153","digits":3})");
    app.add_flag("--count", options.count, "print only the number of hits");
    app.add_option("--output", options.output,
                   "also write the hits to FILE in the window's format: time stamps, hits, last number, CR LF")
        ->type_name("FILE");
    app.add_flag("--force", options.force, "let --output overwrite an existing FILE");
    bool progressAsked = false;
    bool noProgress = false;
    app.add_flag("--progress", progressAsked, "show progress on standard error (the default when it is a terminal)");
    app.add_flag("--no-progress", noProgress, "show no progress");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), out);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::fprintf(out, "%s\n", version.what());
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fprintf(err, "%s: %s\n", Program, error.what());
        return 2;
    }

    if (progressAsked) options.progress = true;
    if (noProgress) options.progress = false;
    try {
        options.lower = parseLength(lowerText, "LOWER");
        options.upper = upperOption->count() == 0 ? options.lower : parseLength(upperText, "UPPER");
        if (options.lower > options.upper)
            throw UsageError("LOWER (" + lowerText + ") is above UPPER (" + upperText + ")");
        if (firstOption->count() != 0) options.first = parseBound(firstText, "--first", options.upper);
        if (lastOption->count() != 0) options.last = parseBound(lastText, "--last", options.upper);
        if (options.first && options.last && *options.first > *options.last)
            throw UsageError("--first (" + decimalText(*options.first) + ") is above --last (" +
                             decimalText(*options.last) + ")");
        options.threads = threadsOption->count() == 0 ? std::max(1U, std::thread::hardware_concurrency())
                                                      : parseThreads(threadsText);
    } catch (const UsageError& error) {
        std::fprintf(err, "%s: %s\n", Program, error.what());
        return 2;
    }

    // The result file is opened before the search, so that a file in the way costs no time.
    ResultFile file(clock);
    std::string fileError;
    const auto failFile = [&](const FileError& error) {
        fileError = "cannot write " + options.output + ": " + std::strerror(error.errorCode());
    };
    if (!options.output.empty()) {
        try {
            file.openAt(options.output, options.force);
        } catch (const FileError& error) {
            if (error.errorCode() == EEXIST)
                std::fprintf(err, "%s: %s exists; give --force to overwrite it\n", Program, options.output.c_str());
            else
                std::fprintf(err, "%s: cannot write %s: %s\n", Program, options.output.c_str(),
                             std::strerror(error.errorCode()));
            return 2;
        }
    }

    const auto started = std::chrono::steady_clock::now();
    LineWriter results(out);
    ProgressLine progress(err, options.progress);
    const CompleteSearchRequest request{options.lower, options.upper, options.first, options.last, options.threads};
    const CompleteSearchResult found = searchLengths(
        request,
        [&](const LengthHits& length) {
            if (!options.count) {
                for (const std::string& hit : length.hits)
                    results.line(options.json ? jsonHit(hit, length.length) : hit);
                if (!length.hits.empty()) results.flush();
            }
            if (file.isOpen()) {
                try {
                    for (const std::string& hit : length.hits) file.writeHit(hit);
                } catch (const FileError& error) {
                    failFile(error);
                }
            }
            return results.ok() && fileError.empty();
        },
        [&](const SearchProgress& state) { progress.show(state); });
    progress.clear();

    if (results.ok() && options.count) {
        results.line(options.json ? R"({"count":)" + std::to_string(found.hits) + "}" : std::to_string(found.hits));
        results.flush();
    }
    if (file.isOpen() && results.ok() && fileError.empty()) {
        try {
            file.finish(decimalText(lastNumberExamined(options)));
        } catch (const FileError& error) {
            failFile(error);
        }
    }
    if (!results.ok()) {
        std::fprintf(err, "%s: cannot write the results: %s\n", Program, std::strerror(results.error()));
        return 1;
    }
    if (!fileError.empty()) {
        std::fprintf(err, "%s: %s\n", Program, fileError.c_str());
        return 1;
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(
        err, "%s: %zu narcissistic number%s with %s in %.3f s on %u thread%s%s\n", Program, found.hits,
        found.hits == 1 ? "" : "s", describeLengths(options).c_str(), seconds, options.threads,
        options.threads == 1 ? "" : "s",
        coversEverything(options) ? "; the search is complete: no narcissistic number has more than 60 digits" : "");
    return 0;
}

}  // namespace quendrix::cli
