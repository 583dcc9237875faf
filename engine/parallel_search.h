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
#include <vector>

#include "engine/length_job.h"
#include "engine/numbers.h"

namespace quendrix {

/// No narcissistic number in base ten has more digits: from 61 digits on, n * 9^n < 10^(n - 1).
inline constexpr int LongestNarcissisticLength = 60;

/// What to search: the numbers of `lower` to `upper` digits in a base, optionally cut to
/// [first, last].
struct SearchRequest {
    unsigned base = 10;
    int lower = 1;
    int upper = LongestNarcissisticLength;
    std::optional<Natural> first;
    std::optional<Natural> last;
};

/// One piece of a search: the numbers of one length whose largest digits occur as often as
/// `prefix` says (prefix[0] times the largest digit, and so on).
struct SearchTask {
    std::uint64_t id = 0;
    int length = 0;
    std::vector<int> prefix;
};

/// A task's place in its plan. Four bytes: a complete search of base 36 has about three million tasks.
using TaskIndex = std::uint32_t;

/// The tasks of a plan in the order of their ids, read as SearchTask values. A task keeps only its
/// prefix's counts, four bytes; its length follows from the length whose tasks it is among.
class SearchTasks {
public:
    /// The most counts a task's prefix fixes.
    static constexpr std::size_t MaxPrefix = 2;

    std::size_t size() const { return counts_.size(); }
    SearchTask operator[](std::size_t index) const;
    int length(std::size_t index) const;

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
    /// Appends a task; the tasks of a length come together, in ascending order of lengths.
    void add(int length, std::span<const int> prefix);

    /// The counts of a prefix; the levels it leaves open hold Open.
    using Counts = std::array<std::uint16_t, MaxPrefix>;
    static constexpr std::uint16_t Open = 0xFFFF;
    /// The tasks of one length, from `first` up to the next one's first.
    struct LengthTasks {
        std::size_t first;
        int length;
    };
    std::vector<Counts> counts_;
    std::vector<LengthTasks> lengths_;
};

/// The outcome of one task; hits ascending.
struct TaskResult {
    std::uint64_t id = 0;
    std::vector<Natural> hits;
    std::uint64_t nodes = 0;  ///< digit choices examined
};

/// How a search is cut into tasks; a journal written under another version is another search.
/// Version 2: the narrower reach prunes some prefixes that version 1 made tasks of. Version 3:
/// long lengths have narrower windows, which round differently at the prefixes' depth. Version 4:
/// some long lengths of bases 13 and up have wider windows again.
inline constexpr int TaskSplitVersion = 4;

/// A search cut into numbered tasks. The same request always gives the same tasks with the same
/// ids, in the order of their lengths, whatever runs them.
class SearchPlan {
public:
    /// Throws std::invalid_argument for a request outside the engine's reach.
    explicit SearchPlan(const SearchRequest& request);
    ~SearchPlan();
    SearchPlan(const SearchPlan&) = delete;
    SearchPlan& operator=(const SearchPlan&) = delete;

    const SearchRequest& request() const { return request_; }
    const SearchTasks& tasks() const { return tasks_; }
    /// One line that names the search and its split: base, lengths, bounds, split version.
    std::string fingerprint() const;
    /// Whether the request covers every number of the base that can be narcissistic.
    bool coversEverything() const;
    /// The first and last number searched among those of `length` digits; empty when none is.
    std::optional<std::pair<Natural, Natural>> boundsOf(int length) const;

    /// Runs one task. Throws SearchStopped soon after *stop becomes true. Safe to call from
    /// several threads; the tables of a length are built once and freed by release().
    TaskResult run(const SearchTask& task, const std::atomic<bool>* stop = nullptr) const;
    /// Frees the tables of a length whose tasks are all done.
    void release(int length) const;

private:
    struct LengthState;
    const LengthJob& jobFor(int length) const;

    SearchRequest request_;
    SearchTasks tasks_;
    std::vector<std::unique_ptr<LengthState>> lengths_;  ///< by length - lower
};

/// The request a fingerprint names, when it names one of this task split version.
std::optional<SearchRequest> requestOfFingerprint(std::string_view fingerprint);

/// Progress of runTasks(), as the calling thread sees it.
struct TaskProgress {
    std::size_t tasksDone = 0;  ///< of those given to runTasks()
    std::size_t tasks = 0;
    std::uint64_t nodes = 0;  ///< digit choices examined by the finished tasks
};

struct RunOutcome {
    bool stopped = false;  ///< *stop was raised or a callback asked to stop
    std::uint64_t nodes = 0;
};

/// Runs the tasks of `plan` at the given indices, in that order, on `threads` threads. Hands
/// finished tasks to onDone on the calling thread, in batches of those that finished together,
/// in no particular order; onDone returning false stops the run. Calls onTick on the calling
/// thread about every tenth of a second. When *stop is raised, the tasks still running are
/// abandoned, every task that finished is handed over, and the outcome says stopped.
RunOutcome runTasks(const SearchPlan& plan, std::span<const TaskIndex> indices, unsigned threads,
                    const std::function<bool(std::vector<TaskResult>&)>& onDone,
                    const std::function<void(const TaskProgress&)>& onTick = {},
                    const std::atomic<bool>* stop = nullptr);

/// The hits of one length, ascending.
struct LengthHits {
    int length = 0;
    std::vector<Natural> hits;
};

/// Gathers finished tasks and hands out each length, in ascending order, once every one of its
/// tasks that is in scope and every shorter length is in.
class LengthCollector {
public:
    /// `inScope` are indices into plan.tasks(): the tasks that will be added.
    LengthCollector(const SearchPlan& plan, std::span<const TaskIndex> inScope);
    /// Adds a finished task (a second result of one task is ignored) and returns the lengths it settles.
    std::vector<LengthHits> add(TaskResult&& result);
    /// The lengths settled and not handed out yet: at the start, those without tasks in scope.
    std::vector<LengthHits> settled();
    bool complete() const { return pendingTasks_ == 0; }

private:
    struct Length {
        std::size_t pending = 0;
        std::vector<Natural> hits;
    };
    const SearchPlan& plan_;
    std::vector<bool> inScope_;    ///< by task id
    std::vector<bool> seen_;       ///< by task id
    std::vector<Length> lengths_;  ///< by length - lower
    int nextLength_;
    std::size_t pendingTasks_ = 0;
};

struct LengthProgress {
    std::size_t tasksDone = 0;
    std::size_t tasks = 0;
    int lengthsDone = 0;  ///< lengths reported so far
    int lengths = 0;
    std::uint64_t nodes = 0;
};

struct LengthSearchResult {
    std::size_t hits = 0;
    std::uint64_t nodes = 0;
    bool stopped = false;  ///< a length callback asked to stop
};

/// Searches the whole request on `threads` threads. Calls onLength for each length in ascending
/// order, on the calling thread, as soon as that length and all shorter ones are settled;
/// returning false stops the search. Calls onProgress about every tenth of a second.
LengthSearchResult searchLengths(const SearchRequest& request, unsigned threads,
                                 const std::function<bool(const LengthHits&)>& onLength,
                                 const std::function<void(const LengthProgress&)>& onProgress = {});

}  // namespace quendrix
