#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/core/numbers.h"
#include "engine/core/search_stopped.h"
#include "engine/core/split_mix.h"

namespace quendrix {

/// The bits of the widest numbers the large bases are searched in: their longest lengths.
inline constexpr unsigned LargeBaseNumberBits = 2048;

/// The search for narcissistic numbers of one length in a base above those whose digits pack into
/// a few bits, chosen at run time: bases from 37 up, whose numbers of any length a search can
/// afford have few digits, each of which may take a thousand values.
///
/// It prunes as the search of small bases does (engine/core/length_search.h, and docs/algorithm.md):
/// the counts of the digits are chosen from the largest digit down, and a choice is dropped when
/// the leading digits shared by every number its sums can still reach do not fit the counts chosen
/// and the places left, when its sums leave [first, last], or when the digits left cannot make up
/// the residue of its sums modulo base - 1. Sums are exact throughout, in Number, and so are the
/// leading digits they share. The counts are kept by digit and the shared digits as a list, so that
/// a choice costs what its few new shared digits cost, not what the base's many digits would.
template <typename Number>
class LargeBaseSearch {
public:
    /// The longest numbers of `base` whose sums of digit powers Number holds.
    static int maxLengthIn(unsigned base) { return longestSumLength(base, std::numeric_limits<Number>::digits); }

    /// The most digit counts a prefix fixes: every digit from the largest down to 2 is chosen alike.
    static int maxPrefixLevelsIn(unsigned base) { return static_cast<int>(base) - 2; }

    /// The search among numbers of `length` digits within [first, last], which the caller keeps
    /// within that length. Throws std::invalid_argument for a length that Number cannot hold.
    LargeBaseSearch(unsigned base, int length, const Number& first, const Number& last)
        : base_(base), length_(length), first_(first), last_(last)
    {
        if (base < 3 || length < 1 || length > maxLengthIn(base))
            throw std::invalid_argument("length beyond what the number type holds in this base");
        powers_.resize(base);
        for (unsigned digit = 0; digit < base; ++digit) {
            Number power = digit == 0 ? Number(0) : Number(1);
            for (int i = 0; i < length; ++i) power *= digit;
            powers_[digit] = power;
        }
        placeValues_.resize(static_cast<std::size_t>(length) + 1);
        placeValues_[0] = 1;
        for (int i = 1; i <= length; ++i) placeValues_[static_cast<std::size_t>(i)] = placeValues_[i - 1] * base;
        buildResidues();
    }

    unsigned base() const { return base_; }
    int length() const { return length_; }
    int maxPrefixLevels() const { return maxPrefixLevelsIn(base_); }

    /// The memory its tables take.
    std::size_t bytes() const
    {
        return sizeof(*this) + (powers_.size() + placeValues_.size()) * sizeof(Number) +
               residueRows_.size() * sizeof(std::uint64_t) + firstFullRow_.size() * sizeof(unsigned);
    }

    /// Appends every narcissistic number of the range to `hits`, in no particular order; with a
    /// prefix, only those whose largest digits occur as often as it says (prefix[0] times the
    /// largest digit, ...). Returns the digit choices examined. Throws SearchStopped soon after
    /// *stop becomes true. Safe to call from several threads.
    std::uint64_t run(std::vector<Number>& hits, std::span<const int> prefix = {},
                      const std::atomic<bool>* stop = nullptr) const
    {
        if (prefix.size() > static_cast<std::size_t>(maxPrefixLevels()))
            throw std::invalid_argument("prefix longer than the walk checks");
        Walk walk(*this, &hits, prefix, stop);
        walk.start();
        return walk.nodes;
    }

    /// An unbiased estimate of the digit choices that run(prefix) examines, from one random descent
    /// drawn by `seed` (Knuth's estimate of a search tree's size): below the prefix, one of the
    /// counts a choice admits at each level, drawn in proportion to the digit multisets it leaves
    /// room for, the choices of each level weighed by the inverse of the chance of the way there,
    /// down to a choice that leaves fewer than `smallSubtree` multisets, whose subtree runs whole.
    /// One walk from the root: the cost of a descent grows with the levels, not with their square,
    /// as a descent through the prefixes of each level would. Safe to call from several threads.
    double estimateNodes(std::span<const int> prefix, std::uint64_t seed, double smallSubtree) const
    {
        if (prefix.size() > static_cast<std::size_t>(maxPrefixLevels()))
            throw std::invalid_argument("prefix longer than the walk checks");
        std::vector<Number> hits;
        Walk walk(*this, &hits, prefix, nullptr);
        Descent descent;
        descent.random = seed;
        descent.smallSubtree = smallSubtree;
        walk.descent = &descent;
        walk.start();
        return descent.estimate + descent.weight * static_cast<double>(walk.nodes - descent.counted);
    }

    /// Calls `take` with every prefix of `depth` digit counts that the search reaches and that
    /// begins with `under`: runs with these prefixes together examine every choice a run with
    /// `under` does. Returns the digit choices examined on the way.
    std::uint64_t prefixes(int depth, const std::function<void(std::span<const int>)>& take,
                           std::span<const int> under = {}) const
    {
        if (depth < 0 || depth > maxPrefixLevels() || under.size() > static_cast<std::size_t>(depth))
            throw std::invalid_argument("prefix depth beyond what the walk checks");
        Walk walk(*this, nullptr, under, nullptr);
        walk.enumerateDepth = depth;
        walk.take = &take;
        walk.start();
        return walk.nodes;
    }

private:
    /// The residues modulo base - 1 of (sum of digit powers - digit sum) that the digits up to
    /// `digit` can make up to 0 with `places` places: bit r of word r / 64 of the row. Rows grow
    /// with the digit and are all ones from firstFullRow_[places] on, where no row is kept.
    bool completes(unsigned digit, int places, unsigned residue) const
    {
        const auto p = static_cast<std::size_t>(places);
        if (digit >= firstFullRow_[p]) return true;
        const std::uint64_t* row = &residueRows_[(rowStart_[p] + digit) * words_];
        return ((row[residue / 64] >> (residue % 64)) & 1) != 0;
    }

    void buildResidues()
    {
        const unsigned modulus = base_ - 1;
        words_ = (modulus + 63) / 64;
        excess_.resize(base_);
        for (unsigned digit = 0; digit < base_; ++digit) {
            std::uint64_t residue = digit == 0 ? 0 : 1;
            for (int i = 0; i < length_; ++i) residue = residue * digit % modulus;
            excess_[digit] = static_cast<unsigned>((residue + modulus - digit % modulus) % modulus);
        }
        // Row (digit, places) = row (digit - 1, places) with row (digit, places - 1) turned by what
        // one more of the digit makes up; no places leave 0 alone. Built a digit at a time.
        const auto places = static_cast<std::size_t>(length_) + 1;
        firstFullRow_.assign(places, base_);
        rowStart_.assign(places, 0);
        std::vector<std::vector<std::uint64_t>> rows(places, std::vector<std::uint64_t>(words_));
        std::vector<std::vector<std::vector<std::uint64_t>>> kept(places);
        std::vector<std::uint64_t> turned(words_);
        const auto full = [&](const std::vector<std::uint64_t>& row) {
            for (unsigned r = 0; r < modulus; ++r)
                if (((row[r / 64] >> (r % 64)) & 1) == 0) return false;
            return true;
        };
        for (unsigned digit = 0; digit < base_; ++digit) {
            const unsigned makesUp = (modulus - excess_[digit]) % modulus;
            for (std::size_t p = 0; p < places; ++p) {
                std::vector<std::uint64_t>& row = rows[p];
                if (digit == 0) row[0] = 1;
                if (p > 0 && digit > 0) {
                    std::fill(turned.begin(), turned.end(), 0);
                    const std::vector<std::uint64_t>& fewer = rows[p - 1];
                    for (unsigned r = 0; r < modulus; ++r)
                        if (((fewer[r / 64] >> (r % 64)) & 1) != 0) {
                            const unsigned to = (r + makesUp) % modulus;
                            turned[to / 64] |= std::uint64_t{1} << (to % 64);
                        }
                    for (unsigned w = 0; w < words_; ++w) row[w] |= turned[w];
                }
                if (firstFullRow_[p] == base_) {
                    if (full(row))
                        firstFullRow_[p] = digit;
                    else
                        kept[p].push_back(row);
                }
            }
        }
        std::size_t start = 0;
        for (std::size_t p = 0; p < places; ++p) {
            rowStart_[p] = start;
            start += kept[p].size();
        }
        residueRows_.reserve(start * words_);
        for (const auto& rowsOfPlaces : kept)
            for (const auto& row : rowsOfPlaces) residueRows_.insert(residueRows_.end(), row.begin(), row.end());
    }

    /// The state of a random descent through a walk (see estimateNodes()).
    struct Descent {
        std::uint64_t random = 0;
        double smallSubtree = 0;
        double weight = 1;          ///< the inverse of the chance of the way down to here
        double estimate = 0;        ///< the choices of the levels above, weighed
        std::uint64_t counted = 0;  ///< the walk's choices in `estimate`
    };

    /// The digit multisets of `places` places among `digits` digits, C(places + digits - 1, places):
    /// a product over the places, which are few where the digits are many.
    static double multisets(int places, unsigned digits)
    {
        double count = 1;
        for (int i = 1; i <= places; ++i) count = count * (static_cast<double>(digits - 1) + i) / i;
        return count;
    }

    /// One walk through the choices, with the state it changes.
    struct Walk {
        Walk(const LargeBaseSearch& search_, std::vector<Number>* hits_, std::span<const int> prefix_,
             const std::atomic<bool>* stop_)
            : search(search_), hits(hits_), prefix(prefix_), stop(stop_), chosen(search_.base_), fixed(search_.base_)
        {
        }

        const LargeBaseSearch& search;
        std::vector<Number>* hits;
        std::span<const int> prefix;
        const std::atomic<bool>* stop;
        int enumerateDepth = -1;  ///< at or above 0: report prefixes of this depth instead of searching
        const std::function<void(std::span<const int>)>* take = nullptr;
        std::uint64_t nodes = 0;
        std::vector<int> chosen;  ///< by digit: the counts chosen
        std::vector<int> fixed;   ///< by digit: how often it is among the shared leading digits
        std::vector<int> shared;  ///< the shared leading digits, from the most significant down
        unsigned residue = 0;     ///< (sum - digit sum) of the chosen digits, modulo base - 1
        std::vector<int> reported;
        Descent* descent = nullptr;  ///< while a descent draws its way, one count a level
        static constexpr int StopCheckInterval = 4096;
        int untilStopCheck = StopCheckInterval;

        unsigned topDigit() const { return search.base_ - 1; }

        void start()
        {
            const LargeBaseSearch& s = search;
            const Number reach = Number(static_cast<unsigned>(s.length_)) * s.powers_[topDigit()];
            const Number high = std::min(reach, s.last_);
            if (high < s.first_) return;
            ++nodes;
            // No count is chosen yet: every shared digit takes a place.
            int fixedBelow = 0;
            if (!share(s.first_, high, s.base_, s.length_, fixedBelow)) return;
            node(topDigit(), s.length_, Number(0), fixedBelow);
        }

        /// Where the shared digits begin: the lowest position they hold.
        int sharedFrom() const { return search.length_ - static_cast<int>(shared.size()); }

        /// Adds the leading digits that every number of [low, high] shares below those shared
        /// already, when they fit: a digit from `chosenDown` up (those whose counts are chosen) no
        /// more often than chosen, the digits below it within the `placesBelow` left to them.
        /// `below` counts the shared digits below `chosenDown`, and those added. Returns false, with
        /// nothing added, when they do not fit.
        bool share(const Number& low, const Number& high, unsigned chosenDown, int placesBelow, int& below)
        {
            const LargeBaseSearch& s = search;
            const int from = sharedFrom();
            const int agreeing = s.agreeingFrom(low, high);
            if (agreeing >= from) return true;
            // The new shared digits, from the lowest up.
            Number rest = low / s.placeValues_[static_cast<std::size_t>(agreeing)];
            const std::size_t before = shared.size();
            newDigits.clear();
            for (int position = agreeing; position < from; ++position) {
                newDigits.push_back(static_cast<int>(static_cast<unsigned>(rest % s.base_)));
                rest /= s.base_;
            }
            int counted = below;
            bool fits = true;
            for (std::size_t i = newDigits.size(); i-- > 0 && fits;) {
                const auto value = static_cast<unsigned>(newDigits[i]);
                fits = value >= chosenDown ? fixed[value] < chosen[value] : counted++ < placesBelow;
                if (fits) {
                    ++fixed[value];
                    shared.push_back(newDigits[i]);
                }
            }
            if (!fits) {
                unshare(before);
                return false;
            }
            below = counted;
            return true;
        }
        std::vector<int> newDigits;

        /// Takes back the shared digits beyond the first `count`.
        void unshare(std::size_t count)
        {
            while (shared.size() > count) {
                --fixed[static_cast<unsigned>(shared.back())];
                shared.pop_back();
            }
        }

        /// Chooses how often `digit` occurs. `sum` holds the powers of the digits above it,
        /// `fixedBelow` counts the shared digits up to `digit`.
        void node(unsigned digit, int remaining, const Number& sum, int fixedBelow)
        {
            const LargeBaseSearch& s = search;
            const int level = static_cast<int>(topDigit() - digit);
            if (level == enumerateDepth) {
                reported.assign(static_cast<std::size_t>(level), 0);
                for (int i = 0; i < level; ++i)
                    reported[static_cast<std::size_t>(i)] = chosen[topDigit() - static_cast<unsigned>(i)];
                (*take)(reported);
                return;
            }
            if (digit == 1) {
                finish(remaining, sum);
                return;
            }
            // Often enough to stop soon, seldom enough to cost nothing.
            if (--untilStopCheck == 0) {
                untilStopCheck = StopCheckInterval;
                if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw SearchStopped{};
            }
            // The shared digits below `digit` need places of their own.
            const int sharedHere = fixed[digit];
            const int sharedBelow = fixedBelow - sharedHere;
            int atLeast = sharedHere;
            int atMost = remaining - sharedBelow;
            if (level < static_cast<int>(prefix.size())) {
                atLeast = std::max(atLeast, prefix[static_cast<std::size_t>(level)]);
                atMost = std::min(atMost, prefix[static_cast<std::size_t>(level)]);
            }
            const unsigned modulus = s.base_ - 1;
            const unsigned residueBefore = residue;
            const unsigned lower = digit - 1;
            // Below the prefix, a descent draws one count where the multisets left are many.
            if (descent != nullptr && level >= static_cast<int>(prefix.size()) &&
                multisets(remaining, digit + 1) >= descent->smallSubtree) {
                descend(digit, remaining, sum, sharedBelow, atLeast, atMost);
                return;
            }
            Number next = sum + Number(static_cast<unsigned>(std::max(atLeast, 0))) * s.powers_[digit];
            for (int count = atLeast; count <= atMost; ++count, next += s.powers_[digit]) {
                residue = static_cast<unsigned>((residueBefore + static_cast<std::uint64_t>(count) * s.excess_[digit]) %
                                                modulus);
                const int left = remaining - count;
                // A number and its digit sum agree modulo base - 1: the digits left must make it up.
                if (!s.completes(lower, left, residue)) continue;
                // Every larger count passes `last` as well.
                if (s.last_ < next) break;
                const Number high = std::min(Number(next + Number(static_cast<unsigned>(left)) * s.powers_[lower]),
                                             s.last_);
                const Number low = std::max(next, s.first_);
                if (high < low) continue;
                ++nodes;
                chosen[digit] = count;
                const std::size_t before = shared.size();
                int childBelow = sharedBelow;
                if (share(low, high, digit, left, childBelow)) {
                    node(lower, left, next, childBelow);
                    unshare(before);
                }
            }
            chosen[digit] = 0;
            residue = residueBefore;
        }

        /// The admitted choice of `count` of `digit`, its sums and shared digits set as a child
        /// needs them; false where the choice is not admitted (and nothing is set), or where its
        /// shared digits do not fit (its choice is counted).
        bool enter(unsigned digit, int count, int remaining, const Number& sum, int sharedBelow, Number& next,
                   int& childBelow)
        {
            const LargeBaseSearch& s = search;
            residue = static_cast<unsigned>((residueBase + static_cast<std::uint64_t>(count) * s.excess_[digit]) %
                                            (s.base_ - 1));
            const int left = remaining - count;
            const unsigned lower = digit - 1;
            if (!s.completes(lower, left, residue)) return false;
            next = sum + Number(static_cast<unsigned>(count)) * s.powers_[digit];
            if (s.last_ < next) return false;
            const Number high = std::min(Number(next + Number(static_cast<unsigned>(left)) * s.powers_[lower]),
                                         s.last_);
            const Number low = std::max(next, s.first_);
            if (high < low) return false;
            ++nodes;
            chosen[digit] = count;
            childBelow = sharedBelow;
            return share(low, high, digit, left, childBelow);
        }
        unsigned residueBase = 0;

        /// One level of a descent: counts the admitted choices of `digit`, draws one of those
        /// whose shared digits fit, in proportion to the multisets it leaves, and goes on below it.
        void descend(unsigned digit, int remaining, const Number& sum, int sharedBelow, int atLeast, int atMost)
        {
            Descent& d = *descent;
            const unsigned residueBefore = residue;
            residueBase = residueBefore;
            std::vector<int> admitted;
            std::vector<double> chances;
            double total = 0;
            for (int count = atLeast; count <= atMost; ++count) {
                const std::size_t before = shared.size();
                Number next;
                int childBelow = 0;
                if (enter(digit, count, remaining, sum, sharedBelow, next, childBelow)) {
                    unshare(before);
                    admitted.push_back(count);
                    chances.push_back(multisets(remaining - count, digit));
                    total += chances.back();
                }
            }
            d.estimate += d.weight * static_cast<double>(nodes - d.counted);
            d.counted = nodes;
            chosen[digit] = 0;
            residue = residueBefore;
            if (admitted.empty()) return;
            const double drawn = nextUnitSplitMix(d.random) * total;
            std::size_t pick = 0;
            for (double below = chances[0]; below <= drawn && pick + 1 < admitted.size(); below += chances[++pick]) {
            }
            d.weight *= total / chances[pick];
            // The drawn choice again, not counted twice.
            residueBase = residueBefore;
            Number next;
            int childBelow = 0;
            const std::size_t before = shared.size();
            enter(digit, admitted[pick], remaining, sum, sharedBelow, next, childBelow);
            --nodes;
            node(digit - 1, remaining - admitted[pick], next, childBelow);
            unshare(before);
            chosen[digit] = 0;
            residue = residueBefore;
        }

        /// Only ones and zeros are left: every candidate is the exact sum plus its number of ones.
        /// Its digits below the shared ones are counted and must make up, with the shared ones, the
        /// counts chosen, the ones and the zeros.
        void finish(int remaining, const Number& sum)
        {
            const LargeBaseSearch& s = search;
            const int from = sharedFrom();
            for (int ones = 0; ones <= remaining; ++ones) {
                const Number candidate = sum + Number(static_cast<unsigned>(ones));
                if (candidate < s.first_) continue;
                if (s.last_ < candidate) break;
                chosen[1] = ones;
                chosen[0] = remaining - ones;
                Number rest = candidate;
                bool fits = true;
                int counted = 0;
                for (; counted < from && fits; ++counted) {
                    const auto d = static_cast<unsigned>(rest % s.base_);
                    rest /= s.base_;
                    fits = fixed[d] < chosen[d];
                    ++fixed[d];
                }
                // The counts of every digit add up to the length on both sides, so that none
                // exceeding its count means that all are equal. Shared digits from 2 up never
                // exceed theirs; shared ones and zeros may.
                if (fits && fixed[0] <= chosen[0] && fixed[1] <= chosen[1]) hits->push_back(candidate);
                rest = candidate;
                for (int i = 0; i < counted; ++i) {
                    --fixed[static_cast<unsigned>(rest % s.base_)];
                    rest /= s.base_;
                }
            }
            chosen[1] = 0;
            chosen[0] = 0;
        }
    };

    /// The lowest position from which low and high (low <= high) hold the same digits; the
    /// length when they differ in the top digit. high - low has p digits: they agree from p + 1 on,
    /// and from p where no carry separates them there.
    int agreeingFrom(const Number& low, const Number& high) const
    {
        const Number difference = high - low;
        const auto digits = static_cast<int>(std::upper_bound(placeValues_.begin(), placeValues_.end(), difference) -
                                             placeValues_.begin());
        if (digits >= length_) return length_;
        const Number& unit = placeValues_[static_cast<std::size_t>(digits)];
        return low / unit == high / unit ? digits : digits + 1;
    }

    unsigned base_;
    int length_;
    Number first_;
    Number last_;
    std::vector<Number> powers_;              ///< digit^length, by digit
    std::vector<Number> placeValues_;         ///< base^i for i from 0 to the length
    std::vector<unsigned> excess_;            ///< (digit^length - digit) modulo base - 1
    unsigned words_ = 0;                      ///< of a row of residues
    std::vector<unsigned> firstFullRow_;      ///< by places: the first digit whose row holds every residue
    std::vector<std::size_t> rowStart_;       ///< by places: the row of digit 0 among the rows kept
    std::vector<std::uint64_t> residueRows_;  ///< the rows below the full ones, by places then digit
};

}  // namespace quendrix
