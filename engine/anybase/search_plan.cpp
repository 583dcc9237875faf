#include "engine/anybase/search_plan.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace quendrix {
namespace {

/// How many of the largest digits' counts a task fixes: none for short lengths, whose whole search
/// is quick, and up to two for long ones, so that there are many more tasks than threads and none
/// is long. The number of digit multisets of the length stands in for its work.
int splitDepth(unsigned base, int length)
{
    const double logMultisets = std::lgamma(length + base) - std::lgamma(length + 1) - std::lgamma(base);
    const int depth = logMultisets < std::log(1e6) ? 0 : logMultisets < std::log(1e11) ? 1 : 2;
    return std::min(depth, static_cast<int>(base) - 2);
}

std::string boundText(const std::optional<Natural>& bound) { return bound ? bound->str() : "-"; }

/// The largest base whose tasks a split version cuts finely. Version 5's plans cut all of the
/// search's tasks, at the start of every shard, and the cost grows about eightfold a base: above
/// base 17 the plans of a cluster's shards would cost more than the shorter tasks save (the
/// figures are in docs/performance.md). Version 6's shards cut only their own tasks, a small share
/// of their run in every base, but a merge cuts all of them, at a cost that grows with the base as
/// the search's does: above base 20 it would take a merge many core-hours.
unsigned largestFinelyCutBase(int split) { return split >= 6 ? 20 : 17; }

/// How a split version decides whether to cut a task, and how it cuts it (see cutInto()).
struct CutRule {
    int firstDescents;   ///< into every task
    double mayBeLarge;   ///< a task whose first descents say more than the limit / this may be large
    int branchDescents;  ///< into each branch of a task that may be large
    bool ranges;         ///< whether small neighbours join in ranges of counts
    int deepest;         ///< the most counts a piece fixes
    bool byParentShare;  ///< whether a piece may be large when its cut task's branches are on average

    /// Version 6 descends more often, as its shards cut only their own tasks: the sizes of tasks
    /// are heavy-tailed, and a few descents called some of the largest small. Version 7 cuts the
    /// tasks of bases 19 and 20 one count deeper, and looks closer at every piece of a task whose
    /// branches are large on average, whatever the few descents into the piece said: in those
    /// bases version 6 left tasks of many minutes. In the other bases it cuts as version 6 does.
    /// (docs/performance.md has the tasks that each rule left long, and what the plans cost.)
    static CutRule of(int split, unsigned base)
    {
        if (split >= 7 && base >= 19) return CutRule{8, 64, 3, true, 6, true};
        if (split >= 6) return CutRule{8, 64, 3, true, 5, false};
        return CutRule{4, 16, 2, false, 5, false};
    }
};

/// The seed of a prefix's descents: the same in every run and every build, whatever the task's id.
std::uint64_t seedOf(unsigned base, int length, std::span<const int> prefix)
{
    std::uint64_t seed = 0x51ed270b27c3a4e1ULL ^ (std::uint64_t{base} << 32) ^ static_cast<std::uint64_t>(length);
    for (const int count : prefix) seed = (seed ^ static_cast<std::uint64_t>(count)) * 0x100000001b3ULL;
    return seed;
}

/// The mean of `descents` descents into the prefix's task, seeded by the prefix.
double meanOfDescents(const LengthJob& job, std::span<const int> prefix, int descents)
{
    const std::uint64_t seed = seedOf(job.base(), job.length(), prefix);
    double sum = 0;
    for (int i = 0; i < descents; ++i) sum += job.estimateNodes(prefix, seed + static_cast<std::uint64_t>(i));
    return sum / descents;
}

/// The estimates of a task's branches, by branch, when their sum and the choices of the task's own
/// level say it examines more than `largestNodes` choices; nothing otherwise.
std::optional<std::map<std::vector<int>, double>> branchesIfLarger(const LengthJob& job, std::span<const int> prefix,
                                                                   double largestNodes, const CutRule& rule)
{
    std::map<std::vector<int>, double> branchEstimates;
    const std::uint64_t counted = job.branches(prefix, [&](std::span<const int> child) {
        branchEstimates.emplace(std::vector<int>(child.begin(), child.end()), 0.0);
    });
    double byBranches = static_cast<double>(counted - (prefix.size() + 1));
    for (auto& [child, childEstimate] : branchEstimates)
        byBranches += childEstimate = meanOfDescents(job, child, rule.branchDescents);
    if (byBranches > largestNodes) return branchEstimates;
    return std::nullopt;
}

/// Collects the pieces of a cut task's children in order, and joins consecutive children that stay
/// whole into one task of a range of counts while their estimates add up to at most `most`.
class RangeJoiner {
public:
    RangeJoiner(std::vector<SearchTask>& pieces, double most) : pieces_(pieces), most_(most) {}

    /// The pieces of the next child; `joinable` says that the child stayed one piece and may join.
    void take(std::vector<SearchTask>&& own, bool joinable, double estimate)
    {
        if (joinable && open_ && openEstimate_ + estimate <= most_) {
            open_->lastUpTo = own.front().prefix.back();
            openEstimate_ += estimate;
            return;
        }
        close();
        if (joinable && estimate <= most_) {
            open_ = std::move(own.front());
            openEstimate_ = estimate;
            return;
        }
        for (SearchTask& task : own) pieces_.push_back(std::move(task));
    }

    /// Ends the open range, if any: take() does before a child that does not join it, and the
    /// caller after the last child.
    void close()
    {
        if (open_) pieces_.push_back(std::move(*open_));
        open_.reset();
    }

private:
    std::vector<SearchTask>& pieces_;
    double most_;
    std::optional<SearchTask> open_;  ///< the range that the next whole child may join
    double openEstimate_ = 0;
};

/// Appends the pieces of cutCoarseTask() to `pieces`. A few descents tell the many small tasks. A
/// task they may call small wrongly is estimated again branch by branch, a few descents into each
/// branch: descents into a large task mostly meet its small branches, so that the mean of a few
/// lies far below its size more often than far above, and the branches' estimates spare the cut's
/// pieces descents of their own. A piece, whose estimate is the mean of a few descents into it
/// alone, is estimated again only above a higher share of the limit: the estimates of pieces cost
/// most of the plan's time. With `rule.byParentShare`, `parentMeanBranch` (the mean estimate of the
/// branches of the task it is a piece of) stands in for a smaller estimate of its own: three
/// descents into a piece of several G choices may all meet small branches.
/// With `rule.ranges` (split version 6 on), the pieces that stay whole among a cut task's children
/// join their neighbours in one task of a range of counts while their estimates add up to at most
/// half of the limit: a large task's children are mostly small, and tasks that each hold a few
/// thousandths of the limit would make the plans and merges of the largest bases heavy.
void cutInto(const LengthJob& job, std::vector<int>& prefix, double estimate, double largestNodes,
             std::vector<SearchTask>& pieces, const CutRule& rule, bool piece = false, double parentMeanBranch = 0)
{
    // A piece is estimated again above this share of the limit.
    constexpr double PieceMayBeLarge = 8;
    const int deepest = std::min(rule.deepest, job.maxPrefixLevels());
    std::optional<std::map<std::vector<int>, double>> branchEstimates;
    if (static_cast<int>(prefix.size()) < deepest &&
        std::max(estimate, parentMeanBranch) > largestNodes / (piece ? PieceMayBeLarge : rule.mayBeLarge))
        branchEstimates = branchesIfLarger(job, prefix, largestNodes, rule);
    if (!branchEstimates) {
        SearchTask task;
        task.length = job.length();
        task.prefix = std::move(prefix);
        pieces.push_back(std::move(task));
        return;
    }
    std::vector<std::vector<int>> children;
    job.prefixes(
        static_cast<int>(prefix.size()) + 1,
        [&](std::span<const int> child) { children.emplace_back(child.begin(), child.end()); }, prefix);
    RangeJoiner joiner(pieces, largestNodes / 2);
    double meanBranch = 0;
    if (rule.byParentShare) {
        for (const auto& [branch, branchEstimate] : *branchEstimates) meanBranch += branchEstimate;
        meanBranch /= static_cast<double>(std::max<std::size_t>(1, branchEstimates->size()));
    }
    for (std::vector<int>& child : children) {
        const auto known = branchEstimates->find(child);
        const double childEstimate = known != branchEstimates->end() ? known->second
                                                                     : meanOfDescents(job, child, rule.branchDescents);
        std::vector<SearchTask> own;
        cutInto(job, child, childEstimate, largestNodes, own, rule, true, meanBranch);
        const bool whole = own.size() == 1 && own.front().prefix.size() == prefix.size() + 1;
        joiner.take(std::move(own), rule.ranges && whole, childEstimate);
    }
    joiner.close();
}

/// The processors this process may run on (a job's share of a cluster node), at least one.
std::size_t processorsOfThisProcess()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1U, std::thread::hardware_concurrency());
}

/// The counts that the coarse tasks of a length fix. Up to version 5 those of splitDepth(); from
/// version 6 on, in bases 17 to 20, three where that is two: a shard holds whole coarse tasks, and
/// the largest of two counts are so large a share of a shard that arrays of many shards, as those
/// bases take, would wait for a few long ones (docs/performance.md, "The finer split").
int coarseDepth(const LengthJob& job, int split)
{
    const int depth = splitDepth(job.base(), job.length());
    if (split >= 6 && job.base() >= 17 && job.base() <= largestFinelyCutBase(split) && depth == 2) return 3;
    return depth;
}

/// A length of a large base with fewer digit multisets than this is one task; it takes seconds.
constexpr double LargeBaseTaskMultisets = 1e6;

/// The tasks of one length of a large base, a group each, whose numbers' largest digit from 2 up is
/// the same, one task for each such digit: its prefix is as many zeros as there are larger digits,
/// then the counts of the digit, from 1 up as a range. The prefixes the walk does not reach are left
/// out, and so are the digits below the first whose task would have few multisets: one task holds
/// them. A length with few multisets is one task. Tasks of very different sizes, but none a large
/// share of the length's choices, where counts of the largest digits alone, mostly zero in bases of
/// a thousand digits, would leave nearly all of them to one task.
std::vector<std::vector<SearchTask>> tasksByLargestDigit(const LengthJob& job,
                                                         const std::function<bool(std::size_t)>& wanted)
{
    std::vector<std::vector<SearchTask>> tasks;
    const auto addTask = [&](std::vector<int> prefix, int lastUpTo) {
        std::vector<SearchTask>& pieces = tasks.emplace_back();
        if (wanted(tasks.size() - 1)) pieces.push_back(SearchTask{0, job.length(), std::move(prefix), lastUpTo});
    };
    std::vector<int> zeros;
    if (multisetsLeft(job.base(), job.length(), zeros) < LargeBaseTaskMultisets) {
        addTask(zeros, -1);
        return tasks;
    }
    const auto deepest = static_cast<std::size_t>(job.maxPrefixLevels());
    std::vector<int> counts;
    for (;;) {
        counts.clear();
        job.prefixes(
            static_cast<int>(zeros.size()) + 1, [&](std::span<const int> child) { counts.push_back(child.back()); },
            zeros);
        // The walk tries the counts in ascending order.
        const auto positive = std::upper_bound(counts.begin(), counts.end(), 0);
        if (positive != counts.end()) {
            std::vector<int> prefix = zeros;
            prefix.push_back(*positive);
            addTask(std::move(prefix), counts.back() > *positive ? counts.back() : -1);
        }
        if (counts.empty() || counts.front() != 0) return tasks;
        zeros.push_back(0);
        if (zeros.size() == deepest || multisetsLeft(job.base(), job.length(), zeros) < LargeBaseTaskMultisets) {
            addTask(zeros, -1);
            return tasks;
        }
    }
}

/// The tasks of one length by coarse task (in the order of their ids): the pieces that the split
/// cuts each into, or the task itself where it does not cut or `cut` says not to. `wanted` tells
/// by index among the length's coarse tasks which ones to take; the others get no pieces.
std::vector<std::vector<SearchTask>> tasksOfLength(const LengthJob& job, int split, bool cut,
                                                   const std::function<bool(std::size_t)>& wanted,
                                                   const std::function<bool()>& stopRequested)
{
    if (job.base() >= FirstLargeBase) return tasksByLargestDigit(job, wanted);
    const int depth = coarseDepth(job, split);
    std::vector<std::vector<int>> coarse;
    job.prefixes(depth, [&](std::span<const int> prefix) { coarse.emplace_back(prefix.begin(), prefix.end()); });
    std::vector<std::vector<SearchTask>> pieces(coarse.size());
    if (!cut || split < 5 || job.base() > largestFinelyCutBase(split) || depth < 2) {
        for (std::size_t i = 0; i < coarse.size(); ++i)
            if (wanted(i)) pieces[i].push_back(SearchTask{0, job.length(), std::move(coarse[i])});
        return pieces;
    }
    // Each coarse task is cut on its own, on every processor this process may use: the estimates
    // take most of the time of a plan.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    const auto work = [&] {
        for (std::size_t i; !stopped && (i = next.fetch_add(1)) < coarse.size();) {
            if (stopRequested && stopRequested()) stopped = true;
            if (!stopped && wanted(i)) pieces[i] = cutCoarseTask(job, coarse[i], split);
        }
    };
    {
        std::vector<std::jthread> threads(std::min<std::size_t>(processorsOfThisProcess(), 64) - 1);
        for (std::jthread& thread : threads) thread = std::jthread(work);
        work();
    }
    if (stopped) throw SearchStopped{};
    return pieces;
}

}  // namespace

// One length's bounds and tables. The bounds are written only by the constructor, so jobFor() can
// rebuild the same job from them; the mutex guards `job`, which is null while the tables are
// dropped.
struct SearchPlan::LengthState {
    std::mutex mutex;
    std::unique_ptr<LengthJob> job;
    Natural first;
    Natural last;
};

SearchPlan::SearchPlan(const SearchRequest& request, const std::optional<Shard>& only, bool coarseOnly,
                       const CutWatch& watch)
    : request_(request)
{
    if (request.base < MinBase || request.base > MaxBase)
        throw std::invalid_argument("base outside " + std::to_string(MinBase) + ".." + std::to_string(MaxBase));
    const int longest = longestSearchableLength(request.base);
    if (request.lower < 1 || request.upper > longest || request.lower > request.upper)
        throw std::invalid_argument("lengths must satisfy 1 <= lower <= upper <= " + std::to_string(longest));
    if (!isReadableSplit(request.split))
        throw std::invalid_argument("no task split version " + std::to_string(request.split));
    if (request.split < FirstLargeBaseSplit && request.base >= FirstLargeBase)
        throw std::invalid_argument("split version " + std::to_string(request.split) + " cuts no base above " +
                                    std::to_string(FirstLargeBase - 1));

    constexpr std::size_t KeptTableBytes = std::size_t{8} << 20;
    std::size_t keptBytes = 0;
    for (int length = request.lower; length <= request.upper; ++length) {
        if (watch.lengthBegun) watch.lengthBegun(length);
        auto state = std::make_unique<LengthState>();
        if (const auto bounds = boundsOf(length)) {
            state->first = bounds->first;
            state->last = bounds->second;
            auto job = makeLengthJob(request.base, length, state->first, state->last);
            // Until version 6 every plan holds every task, numbered in order.
            const bool grouped = request.split >= 6;
            const std::uint64_t firstGroup = tasks_.groups();
            const auto wanted = [&](std::size_t i) {
                return !grouped || !only || only->holds(firstGroup + static_cast<std::uint64_t>(i));
            };
            for (const std::vector<SearchTask>& pieces :
                 tasksOfLength(*job, request.split, !coarseOnly, wanted, watch.stopRequested)) {
                if (grouped) {
                    if (pieces.size() > SearchTasks::PiecesPerTask)
                        throw std::length_error("a task cut into too many pieces");
                    tasks_.beginGroup();
                }
                for (const SearchTask& piece : pieces)
                    tasks_.add(length, piece.prefix, piece.lastUpTo, request.base >= FirstLargeBase);
            }
            // The tables stay for the run while they are small together; the others are built
            // again when their length's tasks run.
            keptBytes += job->tableBytes();
            if (keptBytes <= KeptTableBytes) state->job = std::move(job);
        }
        lengths_.push_back(std::move(state));
    }
}

void SearchTasks::add(int length, std::span<const int> prefix, int lastUpTo, bool zerosApart)
{
    std::size_t zeros = 0;
    if (zerosApart) {
        while (zeros + 1 < prefix.size() && prefix[zeros] == 0) ++zeros;
        if (zeros > std::numeric_limits<std::uint16_t>::max() || (!starts_.empty() && leadingZeros_.empty()))
            throw std::logic_error("zeros kept apart in some tasks of a plan only");
        leadingZeros_.push_back(static_cast<std::uint16_t>(zeros));
        prefix = prefix.subspan(zeros);
    } else if (!leadingZeros_.empty()) {
        throw std::logic_error("zeros kept apart in some tasks of a plan only");
    }
    if (starts_.size() >= std::numeric_limits<TaskIndex>::max() ||
        counts_.size() + prefix.size() > std::numeric_limits<std::uint32_t>::max() || prefix.size() > MaxPrefix)
        throw std::length_error("too many tasks");
    if (grouped())
        upTo_.push_back(static_cast<std::uint16_t>(prefix.empty() ? 0 : std::max(prefix.back(), lastUpTo)));
    else if (!prefix.empty() && lastUpTo > prefix.back())
        throw std::logic_error("a range of counts needs grouped ids");
    if (lengths_.empty() || lengths_.back().length != length) lengths_.push_back({starts_.size(), length});
    starts_.push_back(static_cast<std::uint32_t>(counts_.size()));
    for (const int count : prefix) counts_.push_back(static_cast<std::uint16_t>(count));
}

void SearchTasks::beginGroup()
{
    if (groupStarts_.size() >= std::numeric_limits<TaskIndex>::max()) throw std::length_error("too many tasks");
    groupStarts_.push_back(static_cast<TaskIndex>(starts_.size()));
}

std::uint64_t SearchTasks::idOf(std::size_t index) const
{
    if (!grouped()) return index;
    const auto after = std::upper_bound(groupStarts_.begin(), groupStarts_.end(), index);
    const auto group = static_cast<std::uint64_t>(after - groupStarts_.begin()) - 1;
    return group * PiecesPerTask + (index - *std::prev(after));
}

std::optional<std::size_t> SearchTasks::indexOf(std::uint64_t id) const
{
    if (!grouped()) return id < size() ? std::optional<std::size_t>(id) : std::nullopt;
    const std::uint64_t group = id / PiecesPerTask;
    if (group >= groupStarts_.size()) return std::nullopt;
    const std::size_t index = groupStarts_[group] + static_cast<std::size_t>(id % PiecesPerTask);
    const std::size_t end = group + 1 < groupStarts_.size() ? groupStarts_[group + 1] : size();
    return index < end ? std::optional<std::size_t>(index) : std::nullopt;
}

int SearchTasks::length(std::size_t index) const
{
    // Finds the first entry that starts after `index`; the one before it holds the task. With
    // entries starting at 0, 1 and 5, index 4 stops at 5 and steps back to 1. Needs at least one
    // task, and does not notice an index past the end.
    const auto after = std::upper_bound(lengths_.begin(), lengths_.end(), index,
                                        [](std::size_t i, const LengthTasks& tasks) { return i < tasks.first; });
    return std::prev(after)->length;
}

SearchTask SearchTasks::operator[](std::size_t index) const
{
    SearchTask task{idOf(index), length(index), {}};
    const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : counts_.size();
    if (!leadingZeros_.empty()) task.prefix.assign(leadingZeros_[index], 0);
    task.prefix.insert(task.prefix.end(), counts_.begin() + starts_[index],
                       counts_.begin() + static_cast<std::ptrdiff_t>(end));
    if (!upTo_.empty() && !task.prefix.empty() && upTo_[index] > task.prefix.back()) task.lastUpTo = upTo_[index];
    return task;
}

SearchPlan::~SearchPlan() = default;

std::string Shard::text() const { return std::to_string(index) + "/" + std::to_string(count); }

std::optional<Shard> Shard::parse(std::string_view text)
{
    const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
        // Six digits at most keep the value within MaxCount. Leading zeros pass, so "007/010"
        // reads as 7/10.
        if (digits.empty() || digits.size() > 6) return std::nullopt;
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars stops at the first character that is no digit, so the whole part must have
        // been consumed; this also refuses a second slash.
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    };
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto index = number(text.substr(0, slash));
    const auto count = number(text.substr(slash + 1));
    if (!index || !count || *count < 1 || *index >= *count) return std::nullopt;
    return Shard{*index, *count};
}

std::vector<TaskIndex> SearchPlan::tasksOf(const std::optional<Shard>& shard) const
{
    std::vector<TaskIndex> indices;
    indices.reserve(shard ? tasks_.size() / shard->count + 1 : tasks_.size());
    if (!tasks_.grouped()) {
        for (std::size_t i = 0; i < tasks_.size(); ++i)
            if (!shard || shard->holds(i)) indices.push_back(static_cast<TaskIndex>(i));
        return indices;
    }
    const std::vector<TaskIndex>& starts = tasks_.groupStarts_;
    for (std::size_t group = 0; group < starts.size(); ++group) {
        if (shard && !shard->holds(group)) continue;
        const std::size_t end = group + 1 < starts.size() ? starts[group + 1] : tasks_.size();
        for (std::size_t i = starts[group]; i < end; ++i) indices.push_back(static_cast<TaskIndex>(i));
    }
    return indices;
}

std::optional<Shard> SearchPlan::shardOf(std::uint64_t id, std::uint64_t count) const
{
    const std::uint64_t key = tasks_.shardKey(id);
    if (key >= (tasks_.grouped() ? tasks_.groups() : tasks_.size())) return std::nullopt;
    return Shard::ofTask(key, count);
}

std::string SearchPlan::fingerprintOf(const SearchRequest& request)
{
    return "base=" + std::to_string(request.base) + ",lengths=" + std::to_string(request.lower) + "-" +
           std::to_string(request.upper) + ",first=" + boundText(request.first) + ",last=" + boundText(request.last) +
           ",split=" + std::to_string(request.split);
}

std::uint64_t digestWithTask(std::uint64_t digest, const SearchTask& task)
{
    const auto add = [&](const std::string& text) {
        for (const char ch : text) digest = (digest ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
    };
    add(std::to_string(task.length) + ":");
    for (const int count : task.prefix) add(std::to_string(count) + ",");
    if (task.ranged()) add(".." + std::to_string(task.lastUpTo));
    add(";");
    return digest;
}

std::uint64_t SearchPlan::tasksDigest(std::uint64_t digest) const
{
    for (const SearchTask& task : tasks_) digest = digestWithTask(digest, task);
    return digest;
}

std::optional<SearchRequest> searchOfFingerprint(std::string_view fingerprint)
{
    // A base of at most as many digits as the largest, and lengths of at most five.
    static const std::regex Pattern("base=([0-9]{1," + std::to_string(std::to_string(MaxBase).size()) +
                                    "}),lengths=([0-9]{1,5})-([0-9]{1,5}),first=(-|[0-9]+),"
                                    "last=(-|[0-9]+),split=([0-9]{1,4})");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(fingerprint.begin(), fingerprint.end(), match, Pattern)) return std::nullopt;
    SearchRequest request;
    request.split = std::stoi(match[6].str());
    request.base = static_cast<unsigned>(std::stoul(match[1].str()));
    request.lower = std::stoi(match[2].str());
    request.upper = std::stoi(match[3].str());
    if (match[4].str() != "-") request.first = Natural(match[4].str());
    if (match[5].str() != "-") request.last = Natural(match[5].str());
    return request;
}

std::optional<SearchRequest> requestOfFingerprint(std::string_view fingerprint)
{
    std::optional<SearchRequest> request = searchOfFingerprint(fingerprint);
    if (!request || !isReadableSplit(request->split)) return std::nullopt;
    return request;
}

bool sameNumbers(const SearchRequest& a, const SearchRequest& b)
{
    return a.base == b.base && a.lower == b.lower && a.upper == b.upper && a.first == b.first && a.last == b.last;
}

bool SearchPlan::coversEverything() const
{
    const int longest = longestLength(request_.base);
    // A first bound of 0 cuts nothing, since length 1 starts at 0, and neither does a last bound
    // at or above the largest number of the longest length.
    return request_.lower == 1 && request_.upper == longest && (!request_.first || *request_.first == 0) &&
           (!request_.last || *request_.last >= naturalPower(request_.base, longest) - 1);
}

std::optional<std::pair<Natural, Natural>> SearchPlan::boundsOf(int length) const
{
    // Zero counts as a number of one digit, so length 1 starts at 0 and not at base^0 = 1.
    Natural first = length == 1 ? Natural(0) : naturalPower(request_.base, length - 1);
    Natural last = naturalPower(request_.base, length) - 1;
    // The request can only narrow the range: in base 10, length 3 spans 100 to 999, and a first
    // bound of 150 makes it 150 to 999.
    if (request_.first) first = std::max(first, *request_.first);
    if (request_.last) last = std::min(last, *request_.last);
    if (first > last) return std::nullopt;
    return std::pair{first, last};
}

namespace {

/// The digits of a number in a base, least significant first.
std::vector<unsigned> digitsOf(const Natural& number, unsigned base)
{
    std::vector<unsigned> digits;
    Natural rest = number;
    // The body runs before the test so that zero yields one digit; 153 in base 10 yields 3, 5, 1.
    do {
        digits.push_back(static_cast<unsigned>(rest % base));
        rest /= base;
    } while (rest != 0);
    return digits;
}

bool equalsItsDigitPowers(const Natural& number, const std::vector<unsigned>& digits, unsigned base)
{
    std::vector<std::size_t> counts(base);
    // Counting first means each distinct digit is raised to its power once, then multiplied by its
    // count. For 153 the sum is 1 + 125 + 27.
    for (const unsigned digit : digits) ++counts[digit];
    Natural sum = 0;
    for (unsigned digit = 1; digit < base; ++digit) {
        if (counts[digit] == 0) continue;
        Natural power = 1;
        for (std::size_t i = 0; i < digits.size(); ++i) power *= digit;
        sum += power * counts[digit];
    }
    return sum == number;
}

}  // namespace

bool isNarcissistic(const Natural& number, unsigned base)
{
    // The sign test must come first: a negative remainder turned unsigned would index outside the
    // counts.
    return number >= 0 && equalsItsDigitPowers(number, digitsOf(number, base), base);
}

std::optional<std::string> SearchPlan::whyNotAHit(std::size_t index, const Natural& number) const
{
    if (index >= tasks_.size()) return "task " + std::to_string(index) + " is not one of the search's";
    const SearchTask task = tasks_[index];
    const std::string inBase = " in base " + std::to_string(request_.base);
    if (number < 0) return number.str() + " is negative";
    // A number far too long is told apart before its digits are split off.
    if (number >= naturalPower(request_.base, task.length))
        return number.str() + " has more than the task's " + std::to_string(task.length) + " digits" + inBase;
    const std::vector<unsigned> digits = digitsOf(number, request_.base);
    if (static_cast<int>(digits.size()) != task.length)
        return number.str() + " has " + std::to_string(digits.size()) + " digits" + inBase + ", not the task's " +
               std::to_string(task.length);
    const auto bounds = boundsOf(task.length);
    if (!bounds || number < bounds->first || number > bounds->second)
        return number.str() + " lies outside the search's bounds";
    for (std::size_t level = 0; level < task.prefix.size(); ++level) {
        const unsigned digit = request_.base - 1 - static_cast<unsigned>(level);
        const auto count = static_cast<int>(std::count(digits.begin(), digits.end(), digit));
        const int least = task.prefix[level];
        const int most = level + 1 == task.prefix.size() ? task.lastCountUpTo() : least;
        if (count < least || count > most)
            return number.str() + " holds the digit " + std::to_string(digit) + " " + std::to_string(count) + " times" +
                   inBase + ", its task " + std::to_string(least) +
                   (most > least ? " to " + std::to_string(most) : "") + " times";
    }
    if (!equalsItsDigitPowers(number, digits, request_.base)) return number.str() + " is not narcissistic" + inBase;
    return std::nullopt;
}

// The estimate is made of integer counts and IEEE arithmetic without contractions (see the
// build), so every build cuts the same pieces.
std::vector<SearchTask> cutCoarseTask(const LengthJob& job, std::span<const int> prefix, int split, double largestNodes)
{
    std::vector<SearchTask> pieces;
    std::vector<int> whole(prefix.begin(), prefix.end());
    const CutRule rule = CutRule::of(split, job.base());
    cutInto(job, whole, meanOfDescents(job, whole, rule.firstDescents), largestNodes, pieces, rule);
    return pieces;
}

const LengthJob& SearchPlan::jobFor(int length) const
{
    LengthState& state = *lengths_[static_cast<std::size_t>(length - request_.lower)];
    const std::lock_guard lock(state.mutex);
    // Building under the lock makes other threads that want this length wait and share the result,
    // while other lengths go on.
    if (!state.job) state.job = makeLengthJob(request_.base, length, state.first, state.last);
    return *state.job;
}

void SearchPlan::release(int length) const
{
    // References from jobFor() die here, so no task of the length may still be running. A later
    // run() builds the tables again.
    LengthState& state = *lengths_[static_cast<std::size_t>(length - request_.lower)];
    const std::lock_guard lock(state.mutex);
    state.job.reset();
}

std::vector<std::vector<int>> SearchTask::runPrefixes() const
{
    if (!ranged()) return {prefix};
    std::vector<std::vector<int>> prefixes;
    for (int count = prefix.back(); count <= lastUpTo; ++count) {
        prefixes.push_back(prefix);
        prefixes.back().back() = count;
    }
    return prefixes;
}

TaskResult SearchPlan::run(const SearchTask& task, const std::atomic<bool>* stop) const
{
    TaskResult result;
    result.id = task.id;
    const LengthJob& job = jobFor(task.length);
    // A range's counts run one after the other; those that the walk prunes cost the few choices on
    // the way to them.
    for (const std::vector<int>& prefix : task.runPrefixes()) result.nodes += job.run(prefix, result.hits, stop);
    std::sort(result.hits.begin(), result.hits.end());
    return result;
}

double SearchPlan::estimateNodes(const SearchTask& task, std::uint64_t seed) const
{
    const LengthJob& job = jobFor(task.length);
    double estimate = 0;
    for (const std::vector<int>& prefix : task.runPrefixes()) estimate += job.estimateNodes(prefix, seed++);
    return estimate;
}

}  // namespace quendrix
