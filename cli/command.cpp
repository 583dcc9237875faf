/*
 * Turns the argument list into checked options and hands them to a merge, a self test, an estimate
 * or a search. Checking has two stages: validators look at one text at a time while CLI11 parses,
 * then checkSearch() or checkMerge() compares the options with one another and fills in what was
 * left out. The options write straight into the argument structs, and the length validators read
 * the base from there, so those structs must stay in place until parsing ends. Bad input from
 * either stage becomes a UsageError, which runCommand() prints as one line before it returns 2.
 */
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

// Refuses the empty text, signs, spaces and decimal points, so the conversions that follow a
// successful check see digits and nothing else.
bool allDigits(const std::string& text)
{
    // The plain comparison does not depend on the locale, and unlike std::isdigit it is defined
    // for a negative char.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// A whole number of at most `maxDigits` decimal digits within [lowest, highest].
bool isNumberWithin(const std::string& text, std::size_t maxDigits, unsigned long lowest, unsigned long highest)
{
    // The length is tested before the conversion because std::stoul throws on a value too large
    // for its type. Leading zeros count toward the limit: with maxDigits 4, "0008" passes as 8 but
    // "00008" is refused.
    if (!allDigits(text) || text.size() > maxDigits) return false;
    const unsigned long value = std::stoul(text);
    return value >= lowest && value <= highest;
}

/// A validator whose message is the whole line the user reads; `accepts` tells good text from bad.
template <typename Accepts, typename Message>
CLI::Validator checked(Accepts accepts, Message message)
{
    // CLI11 reads an empty result as success and any other text as the error, so `message` must
    // not return an empty string. The empty second argument is the validator's description, which
    // would otherwise show up in the help.
    return CLI::Validator(
        [accepts, message](std::string& text) { return accepts(text) ? std::string() : std::string(message(text)); },
        "");
}

CLI::Validator oneOfTheFormats(const char* option)
{
    // Only asks whether the text parses and drops the value; chooseHitFormat() parses it again
    // once parsing is over.
    return checked([](const std::string& text) { return parseHitFormat(text).has_value(); },
                   [option](const std::string& text) {
                       return std::string(option) + " must be decimal, digits, json or bfile, not '" + text + "'";
                   });
}

/// --threads, of a search and of a merge's recheck.
CLI::Validator threadCount()
{
    // Four digits are enough for 1024, and the lower limit refuses 0, so the thread count is at
    // least 1 once this has passed.
    return checked([](const std::string& text) { return isNumberWithin(text, 4, 1, 1024); },
                   [](const std::string& text) {
                       return "--threads must be a number of threads from 1 to 1024, not '" + text + "'";
                   });
}

/// The digits of the largest base, for its validator.
std::size_t baseDigits() { return std::to_string(MaxBase).size(); }

/// LOWER or UPPER: a digit count from 1 to the longest the engine searches in the base of
/// `request`, which --base sets before (CLI11 checks the options in the order they are defined).
CLI::Validator lengthIn(const SearchRequest& request, const char* name)
{
    // Both lambdas hold the request by reference, because this validator is built before the
    // arguments are read. A copy would keep the default base and measure the lengths of another
    // base against it.
    return checked(
        [&request](const std::string& text) {
            return isNumberWithin(text, 5, 1, static_cast<unsigned long>(longestSearchableLength(request.base)));
        },
        [&request, name](const std::string& text) {
            // The limit is what the program can search, which in some bases is shorter than the
            // longest length that can hold a hit. The message then says so, to keep the user from
            // taking the limit for a mathematical one.
            const int searchable = longestSearchableLength(request.base);
            const std::string beyond = searchable < longestLength(request.base)
                                           ? ", the longest this program searches there"
                                           : "";
            return std::string(name) + " must be a digit count from 1 to " + std::to_string(searchable) +
                   inBase(request.base) + beyond + ", not '" + text + "'";
        });
}

/// The format that --format and --json ask for; throws UsageError when they contradict each other.
HitFormat chooseHitFormat(const std::string& formatText, bool formatGiven, bool json)
{
    // The dereference relies on the validator of --format having accepted the text. Without
    // --format the text is ignored and the format is decimal.
    const HitFormat format = formatGiven ? *parseHitFormat(formatText) : HitFormat::Decimal;
    // Saying the same thing twice is allowed: --json with --format json passes, while --json with
    // --format digits is refused.
    if (json && formatGiven && format != HitFormat::Json)
        throw UsageError("--json and --format " + formatText + " contradict each other");
    return json ? HitFormat::Json : format;
}

// Counts the digits of a value in the base by repeated division. For 153 in base 10 the quotients
// are 15, 1 and 0, so two are added to the first digit and the result is 3; in base 16 they are 9
// and 0, which gives 2.
int digitCount(const Natural& value, unsigned base)
{
    // Starts at 1 so that zero, whose first quotient is already 0, counts as one digit.
    int digits = 1;
    for (Natural rest = value / base; rest != 0; rest /= base) ++digits;
    return digits;
}

/// A bound given in decimal digits (checked by its validator), no longer than UPPER digits in the base.
Natural boundOf(const std::string& text, const char* name, const SearchRequest& request)
{
    // Leading zeros are dropped before the conversion, so 00153 becomes 153. A text of nothing but
    // zeros has no such position and becomes 0.
    const std::size_t firstDigit = text.find_first_not_of('0');
    const Natural value(firstDigit == std::string::npos ? "0" : text.substr(firstDigit));
    const int digits = digitCount(value, request.base);
    // request.upper must be settled before this call. The length is measured in the search's base,
    // not in the decimal digits typed: with UPPER 3, the bound 1000 is too long in base 10 but
    // fits in base 16, where it is 3E8. A bound shorter than LOWER is accepted.
    if (digits > request.upper)
        throw UsageError(std::string(name) + " " + value.str() + " has " + std::to_string(digits) + " digits" +
                         inBase(request.base) + ", more than UPPER (" + std::to_string(request.upper) + ")");
    return value;
}

/// The message of a parse error: a validator's message is the whole line, without the option's
/// name that CLI11 puts before it.
std::string messageOf(const CLI::ParseError& error, const std::vector<const CLI::Option*>& options)
{
    // For a failed validator CLI11 gives "--base: --base must be ...", which would name the option
    // twice.
    const std::string text = error.what();
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        // Only the recorded options lose their prefix, since their messages already name the
        // option. An option with a validator that is missing from this list would keep CLI11's
        // doubled form.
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
    // CLI11 shows a negated flag with its value in braces, so --no-progress would appear as
    // "--no-progress{false}".
    std::string make_option_name(const CLI::Option* option, bool positional) const override
    {
        std::string name = CLI::Formatter::make_option_name(option, positional);
        // After an erase the rest of the name has moved left to `open`, so the next search starts
        // there again and not one further on. An opening brace without a closing one ends the loop
        // and leaves the text as it is.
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

// The statuses named here are part of what scripts rely on and must agree with what runCommand()
// returns; 130 and 143 are 128 plus the signal numbers 2 and 15.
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
    "                                   one of eight shards of a search, as a cluster job runs it\n"
    "  quendrix-search --base 60 1 6 --format digits\n"
    "                                   base 60 up to six digits, written 18,28 for 18 * 60 + 28; a base\n"
    "                                   above 40 takes digit counts (a wrong one names the longest)";

constexpr const char* MergeDescription =
    "Checks that the journals of a search's shards hold every task of the search exactly once and "
    "prints its hits in ascending order. When tasks are missing it prints none, names the shards "
    "to run again as a Slurm array list (--array=...) and exits with status 1.";

/// A search as the arguments give it, before the options are checked together.
struct SearchArguments {
    // Holds the defaults that runCommand() sets before parsing; CLI11 overwrites those whose
    // option is given.
    SearchOptions search;
    // The bounds stay text until checkSearch(), because how long they may be depends on the base
    // and on UPPER, which may themselves still have to be filled in.
    std::string firstText;
    std::string lastText;
    std::string formatText = "decimal";
    std::string shardText;
    // Empty both without --estimate and when it is given without a number; the count of `estimate`
    // tells the two apart.
    std::string estimateText;
    bool json = false;
    bool selfTest = false;
    // These pointers belong to the CLI::App and are null until defineSearch() sets them. Their
    // count() shows whether the user gave an option, which the value cannot: a typed default looks
    // the same as one left alone.
    const CLI::Option* lower = nullptr;
    const CLI::Option* upper = nullptr;
    const CLI::Option* first = nullptr;
    const CLI::Option* last = nullptr;
    const CLI::Option* format = nullptr;
    const CLI::Option* shard = nullptr;
    const CLI::Option* split = nullptr;
    const CLI::Option* estimate = nullptr;
};

/// A merge as the arguments give it.
struct MergeArguments {
    // As in a search, plain values are written here directly, while the format and the recheck
    // stay text until checkMerge().
    MergeOptions merging;
    std::string formatText = "decimal";
    std::string recheckText;
    bool json = false;
    const CLI::Option* format = nullptr;
    const CLI::Option* recheck = nullptr;
};

/// The options whose validators' messages are whole lines (see messageOf()).
using CheckedOptions = std::vector<const CLI::Option*>;

// Binds the options to the fields of `a` by reference, so `a` must not move or go away before the
// parse is done. The position of --base ahead of LOWER and UPPER matters: their validators read
// the base it stores.
void defineSearch(CLI::App& app, SearchArguments& a, CheckedOptions& checkedOptions)
{
    SearchOptions& search = a.search;
    SearchRequest& request = search.request;
    // Records the option for messageOf() and hands it back, so that a definition can be stored in
    // the same expression. Options without a validator of this file do not need it.
    const auto keep = [&](CLI::Option* option) {
        checkedOptions.push_back(option);
        return option;
    };
    // Sets no limit on the digits, since the bounds are converted to Natural and not to a machine
    // integer; boundOf() limits their length later.
    const auto wholeNumber = [](const char* name) {
        return checked(allDigits, [name](const std::string& text) {
            return std::string(name) + " must be a whole number written with digits, not '" + text + "'";
        });
    };
    // The validator below takes a copy of this text, because it runs during the parse, after this
    // function has returned.
    const std::string bases = std::to_string(MinBase) + " to " + std::to_string(MaxBase);
    keep(app.add_option("--base", request.base, "the base, " + bases + " (default: 10)")
             ->type_name("B")
             ->check(
                 checked([](const std::string& text) { return isNumberWithin(text, baseDigits(), MinBase, MaxBase); },
                         [bases](const std::string& text) {
                             return "--base must be a base from " + bases + ", not '" + text + "'";
                         })));
    // Positional arguments are filled in the order of definition, so a single number goes to LOWER
    // and leaves UPPER without a count. checkSearch() then makes it a search of that one length.
    a.lower = keep(app.add_option("LOWER", request.lower, "the shortest digit count (default: 1)")
                       ->type_name("")
                       ->check(lengthIn(request, "LOWER")));
    a.upper = keep(app.add_option("UPPER", request.upper,
                                  "the longest digit count (default: LOWER, or the longest that can hold one)")
                       ->type_name("")
                       ->check(lengthIn(request, "UPPER")));
    a.first = keep(app.add_option("--first", a.firstText, "only numbers from N on (decimal)")
                       ->type_name("N")
                       ->check(wholeNumber("--first")));
    a.last = keep(app.add_option("--last", a.lastText, "only numbers up to N (decimal)")
                      ->type_name("N")
                      ->check(wholeNumber("--last")));
    keep(app.add_option("--threads", search.threads, "threads to search on (default: one per core)")
             ->type_name("K")
             ->check(threadCount()));
    a.format = keep(app.add_option("--format", a.formatText,
                                   "decimal (default), digits (written in the base: 0-9 then A-Z up to base 36, the "
                                   "digits' values in decimal joined by commas above), json, or bfile ('i a(i)' "
                                   "lines of the positive terms)")
                        ->type_name("F")
                        ->check(oneOfTheFormats("--format")));
    app.add_flag("--json", a.json, R"(short for --format json: {"base":10,"digits":3,"number":"153","written":"153"})");
    app.add_flag("--count", search.count, "print only the number of hits");
    app.add_option("--output", search.output,
                   "also write the hits to FILE in the window's format: time stamps, hits, last number, CR LF")
        ->type_name("FILE");
    app.add_flag("--force", search.force, "let --output overwrite an existing FILE");
    app.add_option("--journal", search.journal,
                   "append each finished task to FILE, flushed to disk; an existing journal of the same search is "
                   "resumed")
        ->type_name("FILE");
    // The text is parsed here only to refuse a bad one early, for instance 8/8, whose index is not
    // below 8. checkSearch() parses it again for the value.
    a.shard = keep(
        app.add_option("--shard", a.shardText, "run only shard I of N (0 <= I < N), e.g. one task of a Slurm job array")
            ->type_name("I/N")
            ->check(checked(
                [](const std::string& text) { return Shard::parse(text).has_value(); },
                [](const std::string& text) { return "--shard must be I/N with 0 <= I < N, not '" + text + "'"; })));
    const std::string splits = std::to_string(OldestTaskSplitVersion) + " to " + std::to_string(TaskSplitVersion);
    // Writes into the request even though a journal may bring its own split; checkSearch() records
    // separately whether the user chose this one.
    a.split = keep(app.add_option("--split", request.split,
                                  "cut the search into the tasks of split version V, " + splits +
                                      " (default: a journal's own, else " + std::to_string(TaskSplitVersion) +
                                      "): for the shards still to run of a search whose other shards an earlier "
                                      "version began")
                       ->type_name("V")
                       ->check(checked(
                           [](const std::string& text) {
                               return isNumberWithin(text, 4, OldestTaskSplitVersion, TaskSplitVersion);
                           },
                           [splits](const std::string& text) {
                               return "--split must be a split version from " + splits + ", not '" + text + "'";
                           })));
    // Both names set the same flag, the second to false. With neither, it keeps what runCommand()
    // took from the terminal.
    app.add_flag("--progress,!--no-progress", search.progress,
                 "show progress on standard error, or none (the default is progress when it is a terminal; "
                 "elsewhere a line a minute)");
    // Zero or one value is expected, so --estimate may stand alone. That is why the validator lets
    // the empty text through, which checkSearch() turns into 60 seconds. The upper limit, 86400,
    // is one day.
    a.estimate = keep(
        app.add_option("--estimate", a.estimateText,
                       "search nothing, but estimate in SECONDS (default 60) the digit choices and the time that "
                       "the search, or its shard, would take on this machine, with a 95 % interval")
            ->type_name("[SECONDS]")
            ->expected(0, 1)
            ->check(checked([](const std::string& text) { return text.empty() || isNumberWithin(text, 5, 1, 86400); },
                            [](const std::string& text) {
                                return "--estimate must be a number of seconds from 1 to 86400, not '" + text + "'";
                            })));
    app.add_flag("--self-test", a.selfTest,
                 "check the search on this machine in seconds: the complete searches of bases 2 to 12 against the "
                 "published counts, every hit exactly, narrow against wide types, short lengths of every base to 36 "
                 "and of twenty larger ones against a plain count, the walk's AVX-512 lanes against the scalar walk "
                 "where the processor has them, the tasks of a finely cut search against those of every build; exit "
                 "status 0 when all pass, 1 otherwise");
}

// Works like defineSearch() on the subcommand and adds to the same list of checked options, so
// messageOf() handles the errors of both.
void defineMerge(CLI::App& merge, MergeArguments& m, CheckedOptions& checkedOptions)
{
    MergeOptions& merging = m.merging;
    const auto keep = [&](CLI::Option* option) {
        checkedOptions.push_back(option);
        return option;
    };
    // Being required, a merge without a journal is a parse error and ends with status 2 before
    // checkMerge() runs.
    merge.add_option("JOURNAL", merging.journals, "the journals of the shards")->required()->type_name("");
    m.format = keep(merge.add_option("--format", m.formatText, "decimal (default), digits, json or bfile")
                        ->type_name("F")
                        ->check(oneOfTheFormats("--format")));
    merge.add_flag("--json", m.json, "short for --format json");
    merge.add_flag("--count", merging.count, "print only the number of hits");
    m.recheck = keep(
        merge
            .add_option("--recheck", m.recheckText,
                        "run K of the journals' tasks again, drawn at random, and compare their hits (and their "
                        "node counts where the same pruning counted them): a number, a share such as 1%, or all")
            ->type_name("K")
            ->check(checked([](const std::string& text) { return RecheckCount::parse(text).has_value(); },
                            [](const std::string& text) {
                                return "--recheck must be a number of tasks, a share such as 1%, or all, not '" + text +
                                       "'";
                            })));
    // The digit limit does the work here, as ~0UL excludes no value. The largest text of 19 digits
    // is 10^19 - 1, which fits an unsigned long of 64 bits, whose maximum is about 1.8 * 10^19.
    keep(merge
             .add_option("--seed", merging.seed,
                         "draw the tasks to recheck with this seed (default: a new one, printed)")
             ->type_name("S")
             ->check(checked([](const std::string& text) { return isNumberWithin(text, 19, 0, ~0UL); },
                             [](const std::string& text) {
                                 return "--seed must be a whole number below 10^19, not '" + text + "'";
                             })));
    keep(merge.add_option("--threads", merging.threads, "threads to recheck on (default: one per core)")
             ->type_name("K")
             ->check(threadCount()));
    merge.add_flag("--progress,!--no-progress", merging.progress,
                   "show the recheck's progress on standard error, or none (the default is progress when it is a "
                   "terminal)");
}

/// Checks the options of a merge together; throws UsageError.
void checkMerge(MergeArguments& m)
{
    MergeOptions& merging = m.merging;
    merging.format = chooseHitFormat(m.formatText, m.format->count() != 0, m.json);
    // Left unset without --recheck, which is how the rest of the merge can tell that no task is to
    // be run again.
    if (m.recheck->count() != 0) merging.recheck = RecheckCount::parse(m.recheckText);
    // A recheck without a seed is fine, but a seed without a recheck would have no effect, so it
    // is refused instead of being ignored.
    if (merging.seed && !merging.recheck) throw UsageError("--seed draws the tasks of --recheck: give both");
}

/// Checks the options of a search together and fills in what they leave out; throws UsageError.
/// Returns the seconds of --estimate, if given.
std::optional<int> checkSearch(SearchArguments& a)
{
    SearchOptions& search = a.search;
    SearchRequest& request = search.request;
    // Must come before the defaults are filled in: UPPER would become longestLength(), which the
    // validators have not seen and which the program cannot search in such a base. Lengths that
    // were typed have already passed lengthIn().
    if (a.lower->count() == 0 && a.upper->count() == 0 &&
        longestSearchableLength(request.base) < longestLength(request.base))
        throw UsageError("a complete search of base " + std::to_string(request.base) + " would take lengths up to " +
                         std::to_string(longestLength(request.base)) + ", and this program searches up to " +
                         std::to_string(longestSearchableLength(request.base)) +
                         " there: give the digit counts to search, e.g. 'quendrix-search --base " +
                         std::to_string(request.base) + " 1 4', and --estimate to learn what more would cost");
    if (a.lower->count() == 0) request.lower = 1;
    // No digit counts give 1 to the longest length that can hold a hit, "39" gives 39 to 39, and
    // "3 19" stays as it is.
    if (a.upper->count() == 0) request.upper = a.lower->count() != 0 ? request.lower : longestLength(request.base);
    if (request.lower > request.upper)
        throw UsageError("LOWER (" + std::to_string(request.lower) + ") is above UPPER (" +
                         std::to_string(request.upper) + ")");
    // Only now is UPPER final, and boundOf() compares the bounds with it.
    if (a.first->count() != 0) request.first = boundOf(a.firstText, "--first", request);
    if (a.last->count() != 0) request.last = boundOf(a.lastText, "--last", request);
    // Equal bounds are allowed and leave a range of one number.
    if (request.first && request.last && *request.first > *request.last)
        throw UsageError("--first (" + request.first->str() + ") is above --last (" + request.last->str() + ")");
    search.format = chooseHitFormat(a.formatText, a.format->count() != 0, a.json);
    if (a.shard->count() != 0) search.shard = Shard::parse(a.shardText);
    // Keeps a version typed by the user apart from the default, even when both are the same
    // number, since a journal's own version may only replace the default.
    search.splitGiven = a.split->count() != 0;
    // The option's validator accepts the version by itself; whether it can cut the chosen base
    // shows only here, where both are known.
    if (request.base >= FirstLargeBase && request.split < FirstLargeBaseSplit)
        throw UsageError("split version " + std::to_string(request.split) + " cuts no base above " +
                         std::to_string(FirstLargeBase - 1) + ": bases from " + std::to_string(FirstLargeBase) +
                         " on are cut by version " + std::to_string(FirstLargeBaseSplit) + " and later");
    // Applies to an estimate as well, since it stands before the return for a run without one.
    if (!isBaseCompiled(request.base))
        throw UsageError("base " + std::to_string(request.base) +
                         " is not compiled into this build (see QUENDRIX_BASES)");
    // An empty result tells runCommand() to search; a number tells it to estimate for that many
    // seconds.
    if (a.estimate->count() == 0) return std::nullopt;
    if (!search.journal.empty() || !search.output.empty())
        throw UsageError("--estimate searches nothing: it takes no --journal and no --output");
    // std::stoi cannot overflow here, as the validator has limited the text to 86400.
    return a.estimateText.empty() ? 60 : std::stoi(a.estimateText);
}

}  // namespace

// Sets defaults, defines the options, parses and checks, then starts exactly one kind of run and
// returns its status.
int runCommand(int argc, const char* const argv[], const CommandContext& context)
{
    CLI::App app(Description, Program);
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("--version", std::string(Program) + " " + QUENDRIX_VERSION);
    CheckedOptions checkedOptions;

    // Declared outside the try blocks because the options write into it during the parse and the
    // search uses it afterwards.
    SearchArguments searchArguments;
    searchArguments.search.progress = context.errIsTerminal;
    // hardware_concurrency() may return 0 when the number of cores is unknown, and a search needs
    // at least one thread.
    searchArguments.search.threads = std::max(1U, std::thread::hardware_concurrency());
    defineSearch(app, searchArguments, checkedOptions);

    CLI::App* merge = app.add_subcommand("merge", MergeDescription);
    MergeArguments mergeArguments;
    mergeArguments.merging.progress = context.errIsTerminal;
    // Copies the default, not a value given to the search's --threads, because nothing has been
    // parsed yet. The merge has a --threads of its own.
    mergeArguments.merging.threads = searchArguments.search.threads;
    defineMerge(*merge, mergeArguments, checkedOptions);
    // After the subcommand, which would take it over.
    app.footer(Footer);

    std::optional<int> estimateSeconds;
    try {
        // The inner block settles help and version and turns CLI11's other errors into UsageError;
        // the outer one prints those together with the errors of the later checks. Help and
        // version are exceptions derived from CLI::ParseError, so their handlers must come first
        // or they would be reported as bad input.
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            // Asked after the subcommand's name, --help shows the merge's options instead of the
            // search's. Both go to the results stream, since the user asked for them.
            std::fputs((merge->parsed() ? merge->help(Program) : app.help()).c_str(), context.out);
            return 0;
        } catch (const CLI::CallForVersion& version) {
            std::fprintf(context.out, "%s\n", version.what());
            return 0;
        } catch (const CLI::ParseError& error) {
            throw UsageError(messageOf(error, checkedOptions));
        }
        // A merge returns from here, so the checks of a search, which could refuse its default
        // arguments, do not touch it.
        if (merge->parsed()) {
            checkMerge(mergeArguments);
            return runMerge(mergeArguments.merging, context);
        }
        // Comes before checkSearch(), so a self test uses the thread count and leaves the other
        // search options without a joint check.
        if (searchArguments.selfTest) return runSelfTest(searchArguments.search.threads, context);
        estimateSeconds = checkSearch(searchArguments);
    } catch (const UsageError& error) {
        // Names the subcommand when one was parsed, for example "quendrix-search merge: --seed
        // draws ...".
        std::fprintf(context.err, "%s: %s\n", (std::string(Program) + (merge->parsed() ? " merge" : "")).c_str(),
                     error.what());
        return 2;
    }
    // Reached only by a search that passed its checks, with its lengths, bounds and format filled
    // in.
    if (estimateSeconds) return runEstimate(searchArguments.search, std::chrono::seconds(*estimateSeconds), context);
    return runSearch(searchArguments.search, context);
}

}  // namespace quendrix::cli
