// libFuzzer's entry point: the journal reader and `quendrix-search merge`, with a recheck of one
// task, on journals made of any bytes. The input is one to three journals, separated by lines
// "--8<--". Whatever they hold, the program must end with a status and a message: an exception
// that escapes, a crash, a leak or undefined behaviour is a finding.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "storage/journal/journal.h"

namespace {

/// A directory of its own under the system's temporary directory, removed when the fuzzer ends.
const std::filesystem::path& workDirectory()
{
    static const std::filesystem::path directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quendrix-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] { std::filesystem::remove_all(workDirectory()); });
        return std::filesystem::path(pattern);
    }();
    return directory;
}

std::vector<std::string_view> journalsOf(std::string_view input)
{
    constexpr std::string_view Separator = "--8<--\n";
    std::vector<std::string_view> journals;
    while (journals.size() < 2) {
        const std::size_t at = input.find(Separator);
        if (at == std::string_view::npos) break;
        journals.push_back(input.substr(0, at));
        input.remove_prefix(at + Separator.size());
    }
    journals.push_back(input);
    return journals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* const nowhere = std::fopen("/dev/null", "w");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> files;
    for (const std::string_view journal : journalsOf(input)) {
        files.push_back((workDirectory() / ("shard-" + std::to_string(files.size()) + ".journal")).string());
        std::ofstream(files.back(), std::ios::binary | std::ios::trunc) << journal;
    }

    // The reader alone, and a writer that resumes the first journal as a search of its own would.
    try {
        const quendrix::JournalContents contents = quendrix::readJournal(files.front());
        quendrix::JournalWriter writer(files.front(), contents.fingerprint, contents.shard, 1);
        writer.keepOnly(std::vector<bool>(writer.existing().records.size(), true));
    } catch (const quendrix::JournalError&) {
    } catch (const std::invalid_argument&) {  // a fingerprint or shard the writer cannot write
    }

    std::vector<const char*> argv = {"quendrix-search", "merge"};
    for (const std::string& file : files) argv.push_back(file.c_str());
    for (const char* option : {"--count", "--recheck", "1", "--seed", "1", "--threads", "1", "--no-progress"})
        argv.push_back(option);
    quendrix::cli::CommandContext context;
    context.out = nowhere;
    context.err = nowhere;
    quendrix::cli::runCommand(static_cast<int>(argv.size()), argv.data(), context);
    return 0;
}
