#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/core/candidate_check.h"
#include "engine/core/lane_walk.h"
#include "engine/core/length_tables.h"
#include "engine/core/search_stopped.h"

namespace quendrix {

/// One walk through the digit choices of a length search (see BasicLengthSearch), with the state
/// it changes: from the largest digit down, how often each digit occurs, pruned where no number
/// that the sums can still reach has the chosen digits. Each choice is tested in the head of its
/// sums; once only ones and zeros are left, the exact test (CandidateCheck) takes the candidates.
template <typename BaseT, typename Number, int HeadWords, typename Counts>
class LengthWalk {
    static constexpr bool Fixed = BaseT::IsFixed;
    static constexpr unsigned LargestBase = BaseT::Largest;

public:
    using Tables = LengthTables<BaseT, Number, HeadWords, Counts>;
    using Check = CandidateCheck<BaseT, Number, HeadWords, Counts>;
    using Head = typename Tables::Head;
    using Lanes = LaneWalk<BaseT, Number, HeadWords, Counts>;

private:
    using Residues = typename Tables::Residues;

    /// The digits up to this one are compile-time constants in the walk, where most choices
    /// fall; the larger ones are chosen by one function for every digit.
    static constexpr unsigned StaticDigits = BaseT::Smallest <= 10 ? 9 : BaseT::Smallest <= 16 ? 5 : 3;
    template <unsigned D>
    using StaticDigit = std::integral_constant<unsigned, D>;
    template <typename DigitT>
    static constexpr bool IsStatic = !std::is_same_v<DigitT, unsigned>;

public:
    /// The levels from the top whose digits known at compile time still take part in prefixes.
    static constexpr int StaticPrefixLevels = 2;

    /// The most digit counts a prefix fixes in `base` (see BasicLengthSearch::run() and
    /// prefixes()): StaticPrefixLevels, more where more digits are chosen at run time, and fewer
    /// where the digits above one are fewer.
    static int maxPrefixLevelsIn(unsigned base)
    {
        const int runtimeLevels = static_cast<int>(base) - 2 - static_cast<int>(StaticDigits);
        return std::min(static_cast<int>(base) - 2, std::max(StaticPrefixLevels, runtimeLevels));
    }

    /// A walk within the heads of [first, last] that appends its hits to `hits`; with a prefix,
    /// only through the choices whose largest digits occur as often as it says. With `lanes`, the
    /// nodes that LaneWalk takes go there. The tables and the check must outlive it.
    LengthWalk(const Tables& tables, const Head& first, const Head& last, const Check& check, std::vector<Number>* hits,
               std::span<const int> prefix, const std::atomic<bool>* stop,
               const typename Lanes::LaneTables* lanes = nullptr)
        : laneTables_(lanes),
          tables_(tables),
          firstHead_(first),
          lastHead_(last),
          check_(check),
          base_(tables.base()),
          hits_(hits),
          prefix_(prefix),
          stop_(stop)
    {
    }

    /// Makes the walk hand every prefix of `depth` counts it reaches to `take`, instead of
    /// searching below it.
    void reportPrefixes(int depth, const std::function<void(std::span<const int>)>& take)
    {
        enumerateDepth_ = depth;
        take_ = &take;
        laneTables_ = nullptr;
    }

    /// Walks every choice it does not prune; returns the number of digit choices examined.
    /// Throws SearchStopped soon after *stop becomes true.
    std::uint64_t run()
    {
        if constexpr (Lanes::Used) {
            if (laneTables_ != nullptr) {
                Lanes lanes(*laneTables_, tables_, check_, hits_, stop_);
                lanes_ = &lanes;
                start();
                nodes_ += lanes.finish();
                lanes_ = nullptr;
                return nodes_;
            }
        }
        start();
        return nodes_;
    }

private:
    /// Whether a digit's choice may lie within the levels that prefixes fix. Every digit chosen at
    /// run time may, and of the digits known at compile time only those of the top
    /// StaticPrefixLevels levels, so that the deep levels, where most choices fall, skip the checks.
    template <typename DigitT>
    static constexpr bool isShallow([[maybe_unused]] DigitT digit, [[maybe_unused]] unsigned topDigit)
    {
        if constexpr (IsStatic<DigitT>)
            return static_cast<int>(topDigit - DigitT::value) <= StaticPrefixLevels;
        else
            return true;
    }

    /// Whether a choice of the digit looks at the stop flag: the digits that the walk does not know
    /// at compile time, and four (or the largest digit, if smaller).
    template <typename DigitT>
    static constexpr bool checksStop()
    {
        if constexpr (IsStatic<DigitT>)
            return DigitT::value == std::min(4U, LargestBase - 1);
        else
            return true;
    }

    /// Wider heads keep all their words in the walk, so that the variants compiled stay few.
    static constexpr int MaxNarrowedWords = 6;

    /// Lanes below each digit, for the digits the walk does not know at compile time.
    static constexpr std::array<Counts, LargestBase + 1> MasksBelow = [] {
        std::array<Counts, LargestBase + 1> masks{};
        for (unsigned d = 0; d <= LargestBase; ++d) masks[d] = Counts::maskBelow(d);
        return masks;
    }();
    template <typename DigitT>
    static constexpr Counts maskBelow(DigitT digit)
    {
        if constexpr (IsStatic<DigitT>)
            return Counts::maskBelow(DigitT::value);
        else
            return MasksBelow[digit];
    }

    /// One of each digit, for the digits the walk does not know at compile time: built in place,
    /// a count of such a digit is written to a word chosen at run time and read back as a whole,
    /// which the processor cannot forward from the store.
    static constexpr std::array<Counts, LargestBase> Ones = [] {
        std::array<Counts, LargestBase> ones{};
        for (unsigned d = 0; d < LargestBase; ++d) ones[d] = Counts::of(d);
        return ones;
    }();
    template <typename DigitT>
    static constexpr Counts oneOf(DigitT digit)
    {
        if constexpr (IsStatic<DigitT>)
            return Counts::of(DigitT::value);
        else
            return Ones[digit];
    }

    /// The largest digit.
    unsigned topDigit() const { return base_.value() - 1; }

    void start()
    {
        const int length = tables_.length();
        int fixedFrom = length - tables_.shift();
        Counts fixed;
        bool inside = false;
        const Head& reach = tables_.raisedReachRow(topDigit(), 0)[length];
        const auto top = [](unsigned largest) {
            if constexpr (Fixed && LargestBase - 1 <= StaticDigits)
                return StaticDigit<LargestBase - 1>{};
            else
                return largest;
        }(topDigit());
        if (admits<false, HeadWords>(top, Head(), reach, maskBelow(topDigit() + 1), length, fixedFrom, Counts(), fixed,
                                     inside)) {
            if (inside)
                node<true, HeadWords>(top, length, Head(), fixedFrom, fixed);
            else
                node<false, HeadWords>(top, length, Head(), fixedFrom, fixed);
        }
    }

    /// Whether some number reachable from here may have the chosen digits: `sum` is the head of
    /// the powers of the digits above `digit`, and head positions from `fixedFrom` up are shared
    /// by every number reachable from the parent choice, whose digits `fixed` counts. `reach` is
    /// the head of what the places left for `digit` and below add at most, with its margin, raised
    /// to be added. The digits shared anew must fit the `room` that the chosen counts leave lane by
    /// lane (the lanes up to `digit` are open), and those up to `digit` the `placesBelow` left to
    /// them. When it does, extends fixedFrom and childFixed to what every number reachable from
    /// here shares. Inside says that the parent's interval lies within [first, last], and `inside`
    /// tells whether this one does.
    template <bool Inside, int Active, typename DigitT>
    [[gnu::always_inline]] inline bool admits(DigitT digit, const Head& sum, const Head& reach, const Counts& room,
                                              int placesBelow, int& fixedFrom, const Counts& fixed, Counts& childFixed,
                                              bool& inside)
    {
        const Head* low = &sum;  // or `first`, where that is larger
        Head high = plusRaised<Active>(sum, reach, base_);
        if constexpr (!Inside) {
            const bool fromFirst = !(sum < firstHead_);
            const bool toLast = !(lastHead_ < high);
            if (!fromFirst) low = &firstHead_;
            if (!toLast) high = lastHead_;
            if (high < *low) return false;
            inside = fromFirst && toLast;
        }
        ++nodes_;
        const int agreeing = agreeingFrom<Active>(*low, high);
        if (agreeing >= fixedFrom) {
            childFixed = fixed;
            return true;
        }
        const Counts shared = low->template countDigits<Counts, Active>(agreeing, fixedFrom);
        const Counts belowOrAt = maskBelow(digit + 1);
        if (!(shared.fitsWithin(room) & ((shared & belowOrAt).total() <= static_cast<unsigned>(placesBelow))))
            return false;
        childFixed = fixed + shared;
        fixedFrom = agreeing;
        return true;
    }

    /// Chooses how often `digit` occurs, for a choice that admits() accepted. The sums
    /// reachable from here differ only in the head's lowest Active words (see narrowed()).
    template <bool Inside, int Active, typename DigitT>
    void node(DigitT digit, int remaining, const Head& sum, int fixedFrom, const Counts& fixed)
    {
        if (isShallow(digit, topDigit()) && static_cast<int>(topDigit() - digit) == enumerateDepth_) {
            reportPrefix(enumerateDepth_);
            return;
        }
        if constexpr (IsStatic<DigitT>) {
            if constexpr (DigitT::value == 1) {
                check_.finish(chosen_, remaining, fixedFrom, fixed, hits_);
                return;
            }
        }
        // Below the levels that a prefix fixes, the lanes take the nodes they can.
        if constexpr (Lanes::Used && Inside && Active <= Lanes::Words) {
            if (lanes_ != nullptr && static_cast<int>(topDigit() - digit) >= static_cast<int>(prefix_.size())) {
                lanes_->push(digit, sum, remaining, fixedFrom, fixed, chosen_, excess_);
                return;
            }
        }
        // Often enough to stop soon, seldom enough to cost nothing.
        if constexpr (checksStop<DigitT>()) {
            if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw SearchStopped{};
        }
        if constexpr (IsStatic<DigitT>) {
            if constexpr (DigitT::value > 1)
                choose<Inside, Active>(digit, StaticDigit<DigitT::value - 1>{}, remaining, sum, fixedFrom, fixed);
        } else {
            if (digit - 1 == StaticDigits)
                choose<Inside, Active>(digit, StaticDigit<StaticDigits>{}, remaining, sum, fixedFrom, fixed);
            else
                choose<Inside, Active>(digit, digit - 1, remaining, sum, fixedFrom, fixed);
        }
    }

    /// The loop of node() over the counts of `digit`, whose next smaller digit is `lower`.
    template <bool Inside, int Active, typename DigitT, typename LowerT>
    [[gnu::always_inline]] inline void choose(DigitT digit, LowerT lower, int remaining, const Head& sum, int fixedFrom,
                                              const Counts& fixed)
    {
        const Tables& t = tables_;
        const int level = static_cast<int>(topDigit() - digit);
        int atLeast = static_cast<int>(fixed[digit]);
        const int sharedBelow = static_cast<int>((fixed & maskBelow(digit)).total());
        // Places left for the digits below, at the count 0, after the shared ones among them.
        const int freeBelow = remaining - sharedBelow;
        int atMost = freeBelow;
        if (isShallow(digit, topDigit()) && level < static_cast<int>(prefix_.size())) {
            atLeast = std::max(atLeast, prefix_[static_cast<std::size_t>(level)]);
            atMost = std::min(atMost, prefix_[static_cast<std::size_t>(level)]);
        }
        const unsigned before = excess_;
        const Counts chosenBefore = chosen_;
        excess_ = base_.belowMinusOne(excess_ + static_cast<unsigned>(atLeast) * t.excess(digit));
        const Counts one = oneOf(digit);
        chosen_ += one * static_cast<unsigned>(atLeast);
        const unsigned step = t.excess(digit);
        // The digits above are all chosen, so none may be shared more often than chosen, and
        // the shared digits up to `lower` need places of their own: room for more shared
        // digits, lane by lane, with the lanes up to `lower` left open.
        Counts room = (chosen_ | maskBelow(digit)) - fixed;
        const auto advance = [&] {
            excess_ += step;
            if (excess_ >= base_.value() - 1) excess_ -= base_.value() - 1;
            chosen_ += one;
            room += one;
        };
        // Rows by the places left to the smaller digits. Every count leaves at least
        // sharedBelow places, among them the shared digits smaller than `lower`; the reach
        // of each child, which counts them as lower - 1, stays within this node's interval.
        const Residues* const completes = t.completingRow(lower) + remaining;
        const int smaller = std::min(t.maxSmaller(), sharedBelow - static_cast<int>(fixed[lower]));
        const Head* const reach = t.raisedReachRow(lower, smaller) + remaining;
        const Head* const multiples = t.raisedMultiplesRow(digit);
        // Tries one count; false once its sums, and those of every larger count, pass `last`.
        const auto visit = [&](int count) __attribute__((always_inline))
        {
            // A number and its digit sum agree modulo base - 1: the smaller digits must be
            // able to make up the difference.
            if (((completes[-count] >> excess_) & 1) == 0) return true;
            const Head next = plusRaised<Active>(sum, multiples[count], base_);
            // Within [first, last] every sum reached stays at most last.
            if (!Inside && lastHead_ < next) return false;
            int childFixedFrom = fixedFrom;
            Counts childFixed;
            bool childInside = Inside;
            if (!admits<Inside, Active>(lower, next, reach[-count], room, freeBelow - count, childFixedFrom, fixed,
                                        childFixed, childInside))
                return true;
            if (Inside || childInside) {
                narrowed<Active>(childFixedFrom, [&]<int ChildActive>() {
                    node<true, ChildActive>(lower, remaining - count, next, childFixedFrom, childFixed);
                });
            } else {
                node<false, Active>(lower, remaining - count, next, childFixedFrom, childFixed);
            }
            return true;
        };
        int count = atLeast;
        bool more = true;
        for (; more && count < atMost; ++count, advance()) more = visit(count);
        // The largest count leaves places only for the shared smaller digits, and 98 % of
        // its choices are rejected, against seven in ten of the others: tried at a place of
        // its own, its test is predicted right.
        if (more && count == atMost) visit(count);
        chosen_ = chosenBefore;
        excess_ = before;
    }

    /// Calls `go` with the fewest head words, at most Active, that hold the positions below
    /// `fixedFrom`. Every sum reachable from an interval inside [first, last] lies in that
    /// interval, so it shares the interval's digits from `fixedFrom` up: the words above can
    /// neither change nor take a carry, and sums and comparisons of the words below suffice.
    template <int Active, typename Go>
    [[gnu::always_inline]] static void narrowed(int fixedFrom, Go&& go)
    {
        if constexpr (Active == 1 || HeadWords > MaxNarrowedWords) {
            go.template operator()<Active>();
        } else {
            if (fixedFrom <= (Active - 1) * Head::DigitsPerWord)
                narrowed<Active - 1>(fixedFrom, go);
            else
                go.template operator()<Active>();
        }
    }

    /// Hands the counts chosen so far, largest digit first, to `take`.
    void reportPrefix(int levels)
    {
        std::array<int, LargestBase> counts{};
        for (int i = 0; i < levels; ++i)
            counts[static_cast<std::size_t>(i)] = static_cast<int>(chosen_[topDigit() - static_cast<unsigned>(i)]);
        (*take_)(std::span<const int>(counts.data(), static_cast<std::size_t>(levels)));
    }

    const typename Lanes::LaneTables* laneTables_;
    Lanes* lanes_ = nullptr;  ///< while run() walks with lanes
    const Tables& tables_;
    const Head& firstHead_;
    const Head& lastHead_;
    const Check& check_;
    const BaseT base_;
    std::vector<Number>* hits_;
    std::span<const int> prefix_;
    const std::atomic<bool>* stop_;
    int enumerateDepth_ = -1;  ///< at or above 0: report prefixes of this depth instead of searching
    const std::function<void(std::span<const int>)>* take_ = nullptr;
    std::uint64_t nodes_ = 0;
    Counts chosen_;        ///< the counts chosen for the digits above the current one
    unsigned excess_ = 0;  ///< (sum - digit sum) of the chosen digits, modulo base - 1
};

}  // namespace quendrix
