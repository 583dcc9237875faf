#pragma once

// The number, count and window types of each base and length, and the jobs built from them.
// Included by one generated source file per base, so that the bases compile side by side.

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>
#include <utility>

#include "engine/anybase/length_job.h"
#include "engine/core/length_search.h"

namespace quendrix::jobs {

/// The exact number types, narrowest first.
using NumberTypes =
    std::tuple<std::uint64_t, UInt128, FixedNumber<256>, FixedNumber<512>, FixedNumber<1024>, FixedNumber<2048>>;
inline constexpr std::size_t NumberTypeCount = std::tuple_size_v<NumberTypes>;

/// Window sizes in 64-bit words.
inline constexpr std::array<int, 10> WindowSizes = {1, 2, 3, 4, 5, 6, 8, 12, 18, 28};

/// An estimate of longestLength() that is never below it, for choosing what to compile.
constexpr int longestLengthBound(unsigned base)
{
    int longest = 1;
    for (int n = 1; n < 1000; ++n) {
        const double margin = __builtin_log2(n) + n * __builtin_log2(base - 1 > 1 ? base - 1 : 1) -
                              (n - 1) * __builtin_log2(base);
        if (margin >= -0.01) longest = n;
    }
    return longest;
}

template <unsigned Base, std::size_t I>
constexpr int numberMaxLength()
{
    return NumberDigits<std::tuple_element_t<I, NumberTypes>, Base>::MaxLength;
}

/// The narrowest number type for the length.
template <unsigned Base>
constexpr std::size_t numberIndex(int length)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        std::size_t index = NumberTypeCount;
        ((index == NumberTypeCount && length <= numberMaxLength<Base, I>() ? index = I : index), ...);
        return index;
    }
    (std::make_index_sequence<NumberTypeCount>());
}

/// 0: six-bit lanes in one word; 1: eight-bit lanes; 2: sixteen-bit lanes.
constexpr int countsIndex(unsigned base, int length) { return base <= 10 && length <= 31 ? 0 : length <= 127 ? 1 : 2; }

template <unsigned Base, int Index>
using CountsType = std::conditional_t<Index == 0, SmallDigitCounts<Base>,
                                      std::conditional_t<Index == 1, DigitCounts<Base>, LongDigitCounts<Base>>>;

/// The window of the length: the fewest words whose digits, less the one kept free, hold
/// windowDigitsNeeded() (see there).
constexpr std::size_t windowIndex(unsigned base, int length)
{
    const int digitsPerWord = 64 / packedDigitBits(base);
    const int needed = windowDigitsNeeded(base, length);
    for (std::size_t i = 0; i < WindowSizes.size(); ++i)
        if (WindowSizes[i] * digitsPerWord - 1 >= std::min(needed, length)) return i;
    return WindowSizes.size() - 1;
}

template <unsigned Base, typename Number, int WindowWords, typename Counts>
class TypedLengthJob final : public LengthJob {
public:
    using Search = LengthSearch<Base, Number, WindowWords, Counts>;
    static_assert(Search::MaxPrefixLevels == LengthJob::MaxPrefixLevels);

    TypedLengthJob(int length, const Natural& first, const Natural& last)
        : first_(static_cast<Number>(first)), last_(static_cast<Number>(last)), search_(length, first_, last_)
    {
    }

    std::uint64_t run(std::span<const int> prefix, std::vector<Natural>& hits,
                      const std::atomic<bool>* stop) const override
    {
        std::vector<Number> found;
        const std::uint64_t nodes = search_.run(found, prefix, stop);
        for (const Number& hit : found) hits.push_back(toNatural(hit));
        return nodes;
    }

    /// The prefixes that a window of every digit it holds reaches. Searches were cut into tasks
    /// that way before windows held only the digits a length needs (Search::windowDigitsFor()),
    /// and a journal names its tasks by number, so the journals of searches begun then stay
    /// valid. Both windows prune only choices that no narcissistic number has, so every hit
    /// lies under one of these prefixes.
    std::uint64_t prefixes(int depth, const std::function<void(std::span<const int>)>& take) const override
    {
        const int length = search_.tables().length();
        if (Search::windowDigitsFor(length) == Search::WindowDigits) return search_.prefixes(depth, take);
        const typename Search::Tables fullWindow(length, Search::WindowDigits);
        return Search(fullWindow, first_, last_).prefixes(depth, take);
    }

    std::size_t tableBytes() const override { return search_.tables().bytes(); }

private:
    static Natural toNatural(const Number& value)
    {
        if constexpr (std::is_same_v<Number, UInt128>)
            return (Natural(static_cast<std::uint64_t>(value >> 64)) << 64) |
                   Natural(static_cast<std::uint64_t>(value));
        else
            return Natural(value);
    }

    Number first_;
    Number last_;
    Search search_;
};

/// Whether some length of the base up to its longest uses these types.
template <unsigned Base, std::size_t NumberI, int CountsI, std::size_t WindowI>
constexpr bool usedTogether()
{
    for (int n = 1; n <= longestLengthBound(Base); ++n)
        if (numberIndex<Base>(n) == NumberI && countsIndex(Base, n) == CountsI && windowIndex(Base, n) == WindowI)
            return true;
    return false;
}

template <unsigned Base, std::size_t NumberI, int CountsI, std::size_t WindowI>
std::unique_ptr<LengthJob> makeTyped(int length, const Natural& first, const Natural& last)
{
    return std::make_unique<TypedLengthJob<Base, std::tuple_element_t<NumberI, NumberTypes>, WindowSizes[WindowI],
                                           CountsType<Base, CountsI>>>(length, first, last);
}

/// The job of `length` with the types that the base and the length `typesOf` call for.
template <unsigned Base>
std::unique_ptr<LengthJob> makeJob(int length, int typesOf, const Natural& first, const Natural& last)
{
    const std::size_t numberI = numberIndex<Base>(typesOf);
    const int countsI = countsIndex(Base, typesOf);
    const std::size_t windowI = windowIndex(Base, typesOf);
    std::unique_ptr<LengthJob> job;
    [&]<std::size_t... N>(std::index_sequence<N...>)
    {
        (
            [&]<std::size_t NumberI>(std::integral_constant<std::size_t, NumberI>) {
                [&]<int... C>(std::integer_sequence<int, C...>)
                {
                    (
                        [&]<int CountsI>(std::integral_constant<int, CountsI>) {
                            [&]<std::size_t... W>(std::index_sequence<W...>)
                            {
                                (
                                    [&]<std::size_t WindowI>(std::integral_constant<std::size_t, WindowI>) {
                                        if constexpr (usedTogether<Base, NumberI, CountsI, WindowI>()) {
                                            if (numberI == NumberI && countsI == CountsI && windowI == WindowI)
                                                job = makeTyped<Base, NumberI, CountsI, WindowI>(length, first, last);
                                        }
                                    }(std::integral_constant<std::size_t, W>{}),
                                    ...);
                            }
                            (std::make_index_sequence<WindowSizes.size()>());
                        }(std::integral_constant<int, C>{}),
                        ...);
                }
                (std::integer_sequence<int, 0, 1, 2>());
            }(std::integral_constant<std::size_t, N>{}),
            ...);
    }
    (std::make_index_sequence<NumberTypeCount>());
    return job;
}

}  // namespace quendrix::jobs
