#include "cli/command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/estimate.h"
#include "cli/merge.h"
#include "cli/search.h"
#include "cli/self_test.h"
#include "engine/anybase/length_job.h"

namespace quendrix::cli {
namespace {

/// Input the command cannot run with; what() is the message for the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// A whole number of at most `maxDigits` decimal digits within [lowest, highest].
bool isNumberWithin(const std::string& text, std::size_t maxDigits, unsigned long lowest, unsigned long highest)
{
    if (!allDigits(text) || text.size() > maxDigits) return false;
    const unsigned long value = std::stoul(text);
    return value >= lowest && value <= highest;
}

/// A validator whose message is the whole line the user reads; `accepts` tells good text from bad.
template <typename Accepts, typename Message>
CLI::Validator checked(Accepts accepts, Message message)
{
    return CLI::Validator(
        [accepts, message](std::string& text) { return accepts(text) ? std::string() : std::string(message(text)); },
        "");
}

CLI::Validator oneOfTheFormats(const char* option)
{
    return checked([](const std::string& text) { return parseHitFormat(text).has_value(); },
                   [option](const std::string& text) {
                       return std::string(option) + " must be decimal, digits, json or bfile, not '" + text + "'";
                   });
}

/// The format that --format and --json ask for; throws UsageError when they contradict each other.
HitFormat chooseHitFormat(const std::string& formatText, bool formatGiven, bool json)
{
    const HitFormat format = formatGiven ? *parseHitFormat(formatText) : HitFormat::Decimal;
    if (json && formatGiven && format != HitFormat::Json)
        throw UsageError("--json and --format " + formatText + " contradict each other");
    return json ? HitFormat::Json : format;
}

int digitCount(const Natural& value, unsigned base)
{
    int digits = 1;
    for (Natural rest = value / base; rest != 0; rest /= base) ++digits;
    return digits;
}

/// A bound given in decimal digits (checked by its validator), no longer than UPPER digits in the base.
Natural boundOf(const std::string& text, const char* name, const SearchRequest& request)
{
    const std::size_t firstDigit = text.find_first_not_of('0');
    const Natural value(firstDigit == std::string::npos ? "0" : text.substr(firstDigit));
    const int digits = digitCount(value, request.base);
    if (digits > request.upper)
        throw UsageError(std::string(name) + " " + value.str() + " has " + std::to_string(digits) + " digits" +
                         inBase(request.base) + ", more than UPPER (" + std::to_string(request.upper) + ")");
    return value;
}

/// The message of a parse error: a validator's message is the whole line, without the option's
/// name that CLI11 puts before it.
std::string messageOf(const CLI::ParseError& error, const std::vector<const CLI::Option*>& options)
{
    const std::string text = error.what();
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        for (const CLI::Option* option : options) {
            const std::string prefix = option->get_name() + ": ";
            if (text.starts_with(prefix)) return text.substr(prefix.size());
        }
    }
    return text;
}

/// CLI11's help, with a flag and its negation named without the value the negation sets.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_name(const CLI::Option* option, bool positional) const override
    {
        std::string name = CLI::Formatter::make_option_name(option, positional);
        for (std::size_t open = name.find('{'); open != std::string::npos; open = name.find('{', open)) {
            const std::size_t close = name.find('}', open);
            if (close == std::string::npos) break;
            name.erase(open, close - open + 1);
        }
        return name;
    }
};

constexpr const char* Description =
    "Finds the narcissistic numbers with LOWER to UPPER digits in a base: the numbers equal to the sum of "
    "their digits, each raised to the number of digits (153 = 1^3 + 5^3 + 3^3). Without digit counts it "
    "searches every length that can hold one: the complete search ('quendrix-search' finds all 89 in base "
    "ten, 'quendrix-search --base 13' all of base 13).";

constexpr const char* Footer =
    "Hits go to standard output in ascending order, one a line, each as soon as every shorter number "
    "is settled; a summary goes to standard error. Exit status: 0 when the search ran, 1 when its "
    "results could not be written, 2 for bad input, 130 or 143 when SIGINT or SIGTERM stopped it.\n\n"
    "'quendrix-search merge JOURNAL...' checks that the journals of a search's shards hold every task "
    "and prints the hits ('quendrix-search merge --help').\n\nExamples:\n"
    "  quendrix-search                  every narcissistic number in base ten\n"
    "  quendrix-search 39 --json        the two with 39 digits, as JSON lines\n"
    "  quendrix-search 3 19 --count     how many the window's range holds\n"
    "  quendrix-search --base 13 --format bfile\n"
    "                                   all of base 13 as a b-file\n"
    "  quendrix-search --base 15 --journal b15.journal\n"
    "                                   a long search that a crash or Ctrl+C does not lose\n"
    "  quendrix-search --base 16 --shard 3/8 --journal shard-3.journal\n"
    "                                   one of eight shards of a search, as a cluster job runs it";

constexpr const char* MergeDescription =
    "Checks that the journals of a search's shards hold every task of the search exactly once and "
    "prints its hits in ascending order. When tasks are missing it prints none, names the shards "
    "to run again as a Slurm array list (--array=...) and exits with status 1.";

}  // namespace

int runCommand(int argc, const char* const argv[], const CommandContext& context)
{
    CLI::App app(Description, Program);
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("--version", std::string(Program) + " " + QUENDRIX_VERSION);

    SearchOptions search;
    SearchRequest& request = search.request;
    search.progress = context.errIsTerminal;
    search.threads = std::max(1U, std::thread::hardware_concurrency());
    std::string firstText;
    std::string lastText;
    std::string formatText = "decimal";
    std::string shardText;
    bool json = false;

    // The options are checked in the order they are defined here: LOWER and UPPER after --base.
    const auto lengthOf = [&request](const char* name) {
        return checked(
            [&request](const std::string& text) {
                return isNumberWithin(text, 4, 1, static_cast<unsigned long>(longestLength(request.base)));
            },
            [&request, name](const std::string& text) {
                return std::string(name) + " must be a digit count from 1 to " +
                       std::to_string(longestLength(request.base)) + inBase(request.base) + ", not '" + text + "'";
            });
    };
    const auto wholeNumber = [](const char* name) {
        return checked(allDigits, [name](const std::string& text) {
            return std::string(name) + " must be a whole number written with digits, not '" + text + "'";
        });
    };
    std::vector<const CLI::Option*> checkedOptions;
    const auto keep = [&](CLI::Option* option) {
        checkedOptions.push_back(option);
        return option;
    };
    keep(app.add_option("--base", request.base, "the base, 2 to 36 (default: 10)")
             ->type_name("B")
             ->check(checked(
                 [](const std::string& text) { return isNumberWithin(text, 2, MinBase, MaxBase); },
                 [](const std::string& text) { return "--base must be a base from 2 to 36, not '" + text + "'"; })));
    const CLI::Option* lowerOption = keep(
        app.add_option("LOWER", request.lower, "the shortest digit count (default: 1)")
            ->type_name("")
            ->check(lengthOf("LOWER")));
    const CLI::Option* upperOption = keep(
        app.add_option("UPPER", request.upper,
                       "the longest digit count (default: LOWER, or the longest that can hold one)")
            ->type_name("")
            ->check(lengthOf("UPPER")));
    const CLI::Option* firstOption = keep(app.add_option("--first", firstText, "only numbers from N on (decimal)")
                                              ->type_name("N")
                                              ->check(wholeNumber("--first")));
    const CLI::Option* lastOption = keep(app.add_option("--last", lastText, "only numbers up to N (decimal)")
                                             ->type_name("N")
                                             ->check(wholeNumber("--last")));
    keep(app.add_option("--threads", search.threads, "threads to search on (default: one per core)")
             ->type_name("K")
             ->check(checked([](const std::string& text) { return isNumberWithin(text, 4, 1, 1024); },
                             [](const std::string& text) {
                                 return "--threads must be a number of threads from 1 to 1024, not '" + text + "'";
                             })));
    const CLI::Option* formatOption = keep(
        app.add_option("--format", formatText,
                       "decimal (default), digits (written in the base, 0-9 then A-Z), json, or bfile ('i a(i)' "
                       "lines of the positive terms)")
            ->type_name("F")
            ->check(oneOfTheFormats("--format")));
    app.add_flag("--json", json, R"(short for --format json: {"base":10,"digits":3,"number":"153","written":"153"})");
    app.add_flag("--count", search.count, "print only the number of hits");
    app.add_option("--output", search.output,
                   "also write the hits to FILE in the window's format: time stamps, hits, last number, CR LF")
        ->type_name("FILE");
    app.add_flag("--force", search.force, "let --output overwrite an existing FILE");
    app.add_option("--journal", search.journal,
                   "append each finished task to FILE, flushed to disk; an existing journal of the same search is "
                   "resumed")
        ->type_name("FILE");
    const CLI::Option* shardOption = keep(
        app.add_option("--shard", shardText, "run only shard I of N (0 <= I < N), e.g. one task of a Slurm job array")
            ->type_name("I/N")
            ->check(checked(
                [](const std::string& text) { return Shard::parse(text).has_value(); },
                [](const std::string& text) { return "--shard must be I/N with 0 <= I < N, not '" + text + "'"; })));
    const CLI::Option* splitOption = keep(
        app.add_option("--split", request.split,
                       "cut the search into the tasks of split version V, " + std::to_string(OldestTaskSplitVersion) +
                           " to " + std::to_string(TaskSplitVersion) + " (default: a journal's own, else " +
                           std::to_string(TaskSplitVersion) +
                           "): for the shards still to run of a search whose other shards an earlier version began")
            ->type_name("V")
            ->check(checked(
                [](const std::string& text) {
                    return isNumberWithin(text, 4, OldestTaskSplitVersion, TaskSplitVersion);
                },
                [](const std::string& text) {
                    return "--split must be a split version from " + std::to_string(OldestTaskSplitVersion) + " to " +
                           std::to_string(TaskSplitVersion) + ", not '" + text + "'";
                })));
    app.add_flag("--progress,!--no-progress", search.progress,
                 "show progress on standard error, or none (the default is progress when it is a terminal; "
                 "elsewhere a line a minute)");

    std::string estimateText;
    const CLI::Option* estimateOption = keep(
        app.add_option("--estimate", estimateText,
                       "search nothing, but estimate in SECONDS (default 60) the digit choices and the time that "
                       "the search, or its shard, would take on this machine, with a 95 % interval")
            ->type_name("[SECONDS]")
            ->expected(0, 1)
            ->check(checked([](const std::string& text) { return text.empty() || isNumberWithin(text, 5, 1, 86400); },
                            [](const std::string& text) {
                                return "--estimate must be a number of seconds from 1 to 86400, not '" + text + "'";
                            })));

    bool selfTest = false;
    app.add_flag("--self-test", selfTest,
                 "check the search on this machine in seconds: the complete searches of bases 2 to 12 against the "
                 "published counts, every hit exactly, narrow against wide types, short lengths of every base "
                 "against a plain count, the tasks of a finely cut search against those of every build; exit "
                 "status 0 when all pass, 1 otherwise");

    CLI::App* merge = app.add_subcommand("merge", MergeDescription);
    MergeOptions merging;
    merging.progress = context.errIsTerminal;
    merging.threads = search.threads;
    std::string mergeFormatText = "decimal";
    std::string recheckText;
    bool mergeJson = false;
    merge->add_option("JOURNAL", merging.journals, "the journals of the shards")->required()->type_name("");
    const CLI::Option* mergeFormatOption = keep(
        merge->add_option("--format", mergeFormatText, "decimal (default), digits, json or bfile")
            ->type_name("F")
            ->check(oneOfTheFormats("--format")));
    merge->add_flag("--json", mergeJson, "short for --format json");
    merge->add_flag("--count", merging.count, "print only the number of hits");
    const CLI::Option* recheckOption = keep(
        merge
            ->add_option("--recheck", recheckText,
                         "run K of the journals' tasks again, drawn at random, and compare their hits (and their "
                         "node counts where the same pruning counted them): a number, a share such as 1%, or all")
            ->type_name("K")
            ->check(checked([](const std::string& text) { return RecheckCount::parse(text).has_value(); },
                            [](const std::string& text) {
                                return "--recheck must be a number of tasks, a share such as 1%, or all, not '" + text +
                                       "'";
                            })));
    keep(merge
             ->add_option("--seed", merging.seed,
                          "draw the tasks to recheck with this seed (default: a new one, printed)")
             ->type_name("S")
             ->check(checked([](const std::string& text) { return isNumberWithin(text, 19, 0, ~0UL); },
                             [](const std::string& text) {
                                 return "--seed must be a whole number below 10^19, not '" + text + "'";
                             })));
    keep(merge->add_option("--threads", merging.threads, "threads to recheck on (default: one per core)")
             ->type_name("K")
             ->check(checked([](const std::string& text) { return isNumberWithin(text, 4, 1, 1024); },
                             [](const std::string& text) {
                                 return "--threads must be a number of threads from 1 to 1024, not '" + text + "'";
                             })));
    merge->add_flag("--progress,!--no-progress", merging.progress,
                    "show the recheck's progress on standard error, or none (the default is progress when it is a "
                    "terminal)");
    // After the subcommand, which would take it over.
    app.footer(Footer);

    std::optional<int> estimateSeconds;
    try {
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            std::fputs((merge->parsed() ? merge->help(Program) : app.help()).c_str(), context.out);
            return 0;
        } catch (const CLI::CallForVersion& version) {
            std::fprintf(context.out, "%s\n", version.what());
            return 0;
        } catch (const CLI::ParseError& error) {
            throw UsageError(messageOf(error, checkedOptions));
        }
        if (merge->parsed()) {
            merging.format = chooseHitFormat(mergeFormatText, mergeFormatOption->count() != 0, mergeJson);
            if (recheckOption->count() != 0) merging.recheck = RecheckCount::parse(recheckText);
            if (merging.seed && !merging.recheck) throw UsageError("--seed draws the tasks of --recheck: give both");
            return runMerge(merging, context);
        }
        if (selfTest) return runSelfTest(search.threads, context);

        if (lowerOption->count() == 0) request.lower = 1;
        if (upperOption->count() == 0)
            request.upper = lowerOption->count() != 0 ? request.lower : longestLength(request.base);
        if (request.lower > request.upper)
            throw UsageError("LOWER (" + std::to_string(request.lower) + ") is above UPPER (" +
                             std::to_string(request.upper) + ")");
        if (firstOption->count() != 0) request.first = boundOf(firstText, "--first", request);
        if (lastOption->count() != 0) request.last = boundOf(lastText, "--last", request);
        if (request.first && request.last && *request.first > *request.last)
            throw UsageError("--first (" + request.first->str() + ") is above --last (" + request.last->str() + ")");
        search.format = chooseHitFormat(formatText, formatOption->count() != 0, json);
        if (shardOption->count() != 0) search.shard = Shard::parse(shardText);
        search.splitGiven = splitOption->count() != 0;
        if (!isBaseCompiled(request.base))
            throw UsageError("base " + std::to_string(request.base) +
                             " is not compiled into this build (see QUENDRIX_BASES)");
        if (estimateOption->count() != 0) {
            if (!search.journal.empty() || !search.output.empty())
                throw UsageError("--estimate searches nothing: it takes no --journal and no --output");
            estimateSeconds = estimateText.empty() ? 60 : std::stoi(estimateText);
        }
    } catch (const UsageError& error) {
        std::fprintf(context.err, "%s: %s\n", (std::string(Program) + (merge->parsed() ? " merge" : "")).c_str(),
                     error.what());
        return 2;
    }
    if (estimateSeconds) return runEstimate(search, std::chrono::seconds(*estimateSeconds), context);
    return runSearch(search, context);
}

}  // namespace quendrix::cli
