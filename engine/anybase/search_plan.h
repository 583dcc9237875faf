#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/anybase/length_job.h"
#include "engine/core/numbers.h"

namespace quendrix {

/// No narcissistic number in base ten has more digits: from 61 digits on, n * 9^n < 10^(n - 1).
inline constexpr int LongestNarcissisticLength = 60;

/// How a search is cut into tasks: journals name tasks by number, so a journal keeps the version
/// it was begun with, and this program resumes and merges the journals of every version from
/// OldestTaskSplitVersion on. Version 2: the narrower reach prunes some prefixes that version 1
/// made tasks of. Version 3: long lengths have narrower heads, which round differently at the
/// prefixes' depth. Version 4: some long lengths of bases 13 and up have wider heads again.
/// Version 5: in bases up to 17, a task that estimates call larger than LargestTaskNodes is cut
/// into the tasks one digit count deeper, and those again, down to SearchTasks::MaxPrefix counts
/// (see cutCoarseTask()). The estimates count the choices of the walk of PruningVersion 1 with the
/// heads of version 4: a change to either cuts differently, so it takes a new split version,
/// and the walk that counts for version 5 stays for the journals begun with it. Version 6 cuts the
/// same way in bases up to 20, with more descents, but each coarse task on its own: task
/// k * PiecesPerTask + j is piece j of coarse task k, and a shard holds every piece of its coarse
/// tasks, so that a shard cuts only its own (see SearchTasks). In bases 17 to 20 its coarse tasks
/// fix three counts where version 4's fix two. Where it cuts a task, consecutive pieces that stay
/// whole and are small together become one task of a range of counts (see SearchTask::lastUpTo).
/// Version 7 cuts bases 19 and 20 down to six counts, and looks again at more of their pieces; in
/// the other bases it names the tasks of version 6. It also cuts the large bases, from
/// FirstLargeBase on, which no earlier version searched: each task of a length holds the numbers of
/// one largest digit (see tasksByLargestDigit() in search_plan.cpp).
inline constexpr int TaskSplitVersion = 7;
inline constexpr int OldestTaskSplitVersion = 4;

/// The first split version that cuts the large bases (FirstLargeBase on), which earlier versions
/// did not search.
inline constexpr int FirstLargeBaseSplit = 7;

/// Whether this program cuts searches by split version `split`: resumes and merges its journals.
constexpr bool isReadableSplit(int split) { return split >= OldestTaskSplitVersion && split <= TaskSplitVersion; }

/// The digit choices above which split version 5 cuts a task: estimates are rough, and the tasks
/// it leaves take up to a few times as many.
inline constexpr double LargestTaskNodes = 5e8;

/// What to search: the numbers of `lower` to `upper` digits in a base, optionally cut to
/// [first, last].
struct SearchRequest {
    unsigned base = 10;
    int lower = 1;
    int upper = LongestNarcissisticLength;
    std::optional<Natural> first;
    std::optional<Natural> last;
    /// How the search is cut into tasks: from OldestTaskSplitVersion to TaskSplitVersion.
    int split = TaskSplitVersion;
};

/// One piece of a search: the numbers of one length whose largest digits occur as often as
/// `prefix` says (prefix[0] times the largest digit, and so on). Where lastUpTo is larger than the
/// prefix's last count, the task holds every count of that digit from the last count up to
/// lastUpTo: the tasks of consecutive counts, which would each be small, in one.
struct SearchTask {
    std::uint64_t id = 0;
    int length = 0;
    std::vector<int> prefix;
    int lastUpTo = -1;

    bool ranged() const { return !prefix.empty() && lastUpTo > prefix.back(); }
    /// The largest count of the last digit that the task holds (the task's prefix ends with its smallest).
    int lastCountUpTo() const { return ranged() ? lastUpTo : prefix.back(); }
    /// The prefixes of run() that make up the task: its own, or one for each count of its range.
    std::vector<std::vector<int>> runPrefixes() const;
    friend bool operator==(const SearchTask&, const SearchTask&) = default;
};

/// A task's place in its plan. Four bytes: a complete search of base 36 has about three million tasks.
using TaskIndex = std::uint32_t;

/// The tasks of a plan in the order of their ids, read as SearchTask values. A task keeps only its
/// prefix's counts, two bytes each, and where they start, four bytes; its length follows from the
/// length whose tasks it is among.
///
/// Up to split version 5 a task's id is its index. From version 6 on the tasks come in groups, the
/// pieces of one coarse task each, and task j of group k has the id
/// k * PiecesPerTask + j: the ids of a group do not depend on how the other groups are cut, so a
/// plan may cut only some of them and leave the others empty (a shard's plan).
class SearchTasks {
public:
    /// The most counts a task's prefix fixes: five up to split version 6, six from version 7 on;
    /// in large bases, which the tasks of a length split by their largest digit, as many zeros as
    /// the base has digits to choose before them.
    static constexpr std::size_t MaxPrefix = 6;
    /// The step between the ids of groups, above the most pieces of one: a piece fixes at most
    /// three counts more than its coarse task (five over two, or six over three in bases 19 and 20
    /// from version 7 on), so a group has at most (L + 1)^3 pieces, below 4 million for the
    /// longest length L of base 20, 156.
    static constexpr std::uint64_t PiecesPerTask = 10'000'000;

    std::size_t size() const { return starts_.size(); }
    SearchTask operator[](std::size_t index) const;
    int length(std::size_t index) const;
    /// The id of the task at `index`.
    std::uint64_t idOf(std::size_t index) const;
    /// The index of the task with `id`; nothing when this plan has no such task.
    std::optional<std::size_t> indexOf(std::uint64_t id) const;
    /// Whether the ids are grouped (split version 6 on).
    bool grouped() const { return !groupStarts_.empty(); }
    /// The number of groups of ids: every coarse task of the search, cut here or not.
    std::size_t groups() const { return groupStarts_.size(); }
    /// What the shard rule applies to: the id, or its group where ids are grouped.
    std::uint64_t shardKey(std::uint64_t id) const { return grouped() ? id / PiecesPerTask : id; }

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = SearchTask;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = SearchTask;

        Iterator(const SearchTasks& tasks, std::size_t index) : tasks_(&tasks), index_(index) {}
        SearchTask operator*() const { return (*tasks_)[index_]; }
        Iterator& operator++()
        {
            ++index_;
            return *this;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

    private:
        const SearchTasks* tasks_;
        std::size_t index_;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }

private:
    friend class SearchPlan;
    /// Appends a task; the tasks of a length come together, in ascending order of lengths. Ranges
    /// (lastUpTo above the last count) only where ids are grouped. The zeros a prefix begins with
    /// are kept apart where `zerosApart` (in a large base's plan, for all of its tasks).
    void add(int length, std::span<const int> prefix, int lastUpTo = -1, bool zerosApart = false);
    /// Begins the next group of ids, with the tasks added after it.
    void beginGroup();

    /// The tasks of one length, from `first` up to the next one's first.
    struct LengthTasks {
        std::size_t first;
        int length;
    };
    std::vector<std::uint16_t> counts_;  ///< the prefixes of all tasks, one after the other
    std::vector<std::uint32_t> starts_;  ///< by task: where its prefix starts in counts_
    /// By task, in plans of large bases only, whose prefixes begin with up to a thousand zeros: the
    /// zeros before its counts in counts_.
    std::vector<std::uint16_t> leadingZeros_;
    std::vector<LengthTasks> lengths_;
    std::vector<TaskIndex> groupStarts_;  ///< by group: the index of its first task; empty without groups
    std::vector<std::uint16_t> upTo_;     ///< by task where ids are grouped: lastUpTo, or its last count
};

/// The outcome of one task; hits ascending.
struct TaskResult {
    std::uint64_t id = 0;
    std::vector<Natural> hits;
    std::uint64_t nodes = 0;  ///< digit choices examined
};

/// One of `count` shards of a search: the tasks whose ids (or groups, see SearchTasks) leave
/// `index` modulo `count`. Tasks that follow each other fall into different shards, so the costly
/// tasks of the long lengths spread over all of them. Shard::holds() and ofTask() take the key
/// that SearchTasks::shardKey() gives.
struct Shard {
    std::uint64_t index = 0;
    std::uint64_t count = 1;

    /// The most shards a search is split into.
    static constexpr std::uint64_t MaxCount = 999'999;

    /// The shard of `count` that holds the task.
    static Shard ofTask(std::uint64_t taskId, std::uint64_t count) { return {taskId % count, count}; }
    bool holds(std::uint64_t taskId) const { return taskId % count == index; }
    /// "I/N".
    std::string text() const;
    /// The shard written as I/N in decimal with 0 <= I < N <= MaxCount; nothing for anything else.
    static std::optional<Shard> parse(std::string_view text);
    friend bool operator==(const Shard&, const Shard&) = default;
};

/// The version of the pruning rules: a task's node count depends on it. A change that makes the
/// search examine more or fewer choices takes the next number; journals record it, so that a
/// recheck compares node counts only with those that the same pruning counted.
inline constexpr std::uint64_t PruningVersion = 1;

/// What the caller of a long cut may ask of it while it runs.
struct CutWatch {
    /// Called by the cut's threads: once it says true, the cut throws SearchStopped soon.
    std::function<bool()> stopRequested;
    /// Called as the cut takes up each length, in ascending order, from the constructor's thread.
    std::function<void(int length)> lengthBegun;
};

/// A search cut into numbered tasks. The same request always gives the same tasks with the same
/// ids, in the order of their lengths, whatever runs them.
class SearchPlan {
public:
    /// Throws std::invalid_argument for a request outside the engine's reach. From split version 6
    /// on, a plan for a shard cuts only the shard's tasks: those of other shards are left out, and
    /// their ids name no task of this plan. With `coarseOnly`, the tasks are the coarse tasks
    /// themselves, uncut, each with the id of its first piece: together they hold what the tasks
    /// hold, shard by shard (for estimates, which need no cut).
    /// Cutting the largest searches takes minutes, or hours of processor time for a merge: the
    /// watch may stop the cut and hears where it is.
    explicit SearchPlan(const SearchRequest& request, const std::optional<Shard>& only = std::nullopt,
                        bool coarseOnly = false, const CutWatch& watch = {});
    ~SearchPlan();
    SearchPlan(const SearchPlan&) = delete;
    SearchPlan& operator=(const SearchPlan&) = delete;

    const SearchRequest& request() const { return request_; }
    const SearchTasks& tasks() const { return tasks_; }
    /// One line that names the search and its split: base, lengths, bounds, split version.
    std::string fingerprint() const { return fingerprintOf(request_); }
    static std::string fingerprintOf(const SearchRequest& request);
    /// FNV-1a of "length:count,count;" ("length:count,count,..upTo;" for a range) for every task in
    /// order, continuing `digest`: builds that cut a search alike, as the shards of one search
    /// must, give the same digest.
    static constexpr std::uint64_t DigestStart = 14695981039346656037ULL;
    std::uint64_t tasksDigest(std::uint64_t digest = DigestStart) const;
    /// Whether the request covers every number of the base that can be narcissistic.
    bool coversEverything() const;
    /// The first and last number searched among those of `length` digits; empty when none is.
    std::optional<std::pair<Natural, Natural>> boundsOf(int length) const;

    /// Why `number` cannot be a hit of the task at `index`, or nothing when it is one: a hit has
    /// the task's length in the base, lies within the search's bounds, has its largest digits as
    /// often as the task's prefix says, and equals the sum of its digits' powers, checked exactly.
    /// For numbers read from a journal, which was written elsewhere and may have been changed.
    std::optional<std::string> whyNotAHit(std::size_t index, const Natural& number) const;

    /// The indices of the shard's tasks, ascending; every task without a shard.
    std::vector<TaskIndex> tasksOf(const std::optional<Shard>& shard) const;
    /// The shard of `count` that holds the task with `id`; nothing when the id's group (up to split
    /// version 5: the id) is none of the search's. A shard's plan knows every group's shard.
    std::optional<Shard> shardOf(std::uint64_t id, std::uint64_t count) const;

    /// Runs one task. Throws SearchStopped soon after *stop becomes true. Safe to call from
    /// several threads; the tables of a length are built once and freed by release().
    TaskResult run(const SearchTask& task, const std::atomic<bool>* stop = nullptr) const;
    /// An unbiased estimate of the digit choices that the task examines, from one random descent
    /// drawn by `seed` (LengthJob::estimateNodes()). Safe to call from several threads.
    double estimateNodes(const SearchTask& task, std::uint64_t seed) const;
    /// Frees the tables of a length whose tasks are all done.
    void release(int length) const;

private:
    struct LengthState;
    const LengthJob& jobFor(int length) const;

    SearchRequest request_;
    SearchTasks tasks_;
    std::vector<std::unique_ptr<LengthState>> lengths_;  ///< by length - lower
};

/// The digest of SearchPlan::tasksDigest() continued by one more task.
std::uint64_t digestWithTask(std::uint64_t digest, const SearchTask& task);

/// The request a fingerprint names, with its split version, when this program reads that version.
std::optional<SearchRequest> requestOfFingerprint(std::string_view fingerprint);
/// The same whatever its split version: a journal of a version this program does not read still
/// names its search and version, which messages tell the user.
std::optional<SearchRequest> searchOfFingerprint(std::string_view fingerprint);
/// Whether two requests name the same numbers, perhaps cut into tasks by different split versions.
bool sameNumbers(const SearchRequest& a, const SearchRequest& b);

/// The pieces that split version `split` (5 or later) cuts the coarse task of `prefix` into, in
/// order, their ids left 0: the prefix itself where it is small, else those one count deeper that
/// the job reaches, each cut again while the mean of a few random descents, seeded by the prefix,
/// says it examines more than `largestNodes` choices, down to five counts (six in bases 19 and 20
/// from version 7 on). From version 6 on, consecutive pieces that stay whole share one task while
/// their estimates add up to at most half of `largestNodes`. The same pieces in every run and every
/// build. Plans cut with LargestTaskNodes; a smaller limit cuts the small tasks of a test.
std::vector<SearchTask> cutCoarseTask(const LengthJob& job, std::span<const int> prefix, int split,
                                      double largestNodes = LargestTaskNodes);

/// Whether `number` equals the sum of its digits in `base`, each raised to the number of its
/// digits: the definition, in exact arithmetic.
bool isNarcissistic(const Natural& number, unsigned base);

}  // namespace quendrix
