#pragma once

// The number, count and head types of each base and length, and the jobs built from them.
// Included by the generated source files: one per base up to 20, one per group of bases above.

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
/// The first of them that sums in limbs, the only ones a base chosen at run time uses.
inline constexpr std::size_t FirstLimbNumber = 2;

/// Head sizes in 64-bit words.
inline constexpr std::array<int, 10> HeadSizes = {1, 2, 3, 4, 5, 6, 8, 12, 18, 28};

// LargestFixedBase and BaseGroups (engine/anybase/base_range.h, from cmake/QuendrixBases.cmake):
// the bases above the largest one with a search of its own, whose complete searches take centuries,
// share one search among the bases of a group (RuntimeBase). Each group compiles about as long as
// one base alone, and a choice costs little more.

constexpr std::pair<unsigned, unsigned> groupOf(unsigned base)
{
    for (const auto& group : BaseGroups)
        if (base >= group.first && base <= group.second) return group;
    return {base, base};
}

/// The base type of a base: a FixedBase, or the RuntimeBase of its group.
template <unsigned Base>
using BaseTypeOf = std::conditional_t<(Base <= LargestFixedBase), FixedBase<Base>,
                                      RuntimeBase<groupOf(Base).first, groupOf(Base).second>>;

/// An estimate of longestLength() that is never below it, for choosing what to compile.
constexpr int longestLengthBound(unsigned base)
{
    int longest = 1;
    for (int n = 1; n < 1000; ++n) {
        const double margin = log2Of(static_cast<unsigned>(n)) + n * log2Of(base - 1 > 1 ? base - 1 : 1) -
                              (n - 1) * log2Of(base);
        if (margin >= -0.01) longest = n;
    }
    return longest;
}

template <std::size_t I>
using NumberType = std::tuple_element_t<I, NumberTypes>;

template <unsigned Base, std::size_t I>
constexpr int numberMaxLength()
{
    return NumberDigits<NumberType<I>, Base>::MaxLength;
}

/// The narrowest number type for the length, from the index `from` on.
template <unsigned Base>
constexpr std::size_t numberIndex(int length, std::size_t from = 0)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        std::size_t index = NumberTypeCount;
        ((index == NumberTypeCount && I >= from && length <= numberMaxLength<Base, I>() ? index = I : index), ...);
        return index;
    }
    (std::make_index_sequence<NumberTypeCount>());
}

/// 0: six-bit lanes in one word; 1: eight-bit lanes; 2: sixteen-bit lanes.
constexpr int countsIndex(unsigned base, int length) { return base <= 10 && length <= 31 ? 0 : length <= 127 ? 1 : 2; }

template <unsigned LargestBase, int Index>
using CountsType =
    std::conditional_t<Index == 0, SmallDigitCounts<LargestBase>,
                       std::conditional_t<Index == 1, DigitCounts<LargestBase>, LongDigitCounts<LargestBase>>>;

/// The head of the length, by its index in HeadSizes: the fewest words whose digits, less the one
/// kept free, hold headDigitsNeeded() (see there). Journals name tasks by number, and a length's
/// tasks are cut with its head: the choice stays as it is.
constexpr std::size_t headIndex(unsigned base, int length)
{
    const int digitsPerWord = 64 / packedDigitBits(base);
    const int needed = headDigitsNeeded(base, length);
    for (std::size_t i = 0; i < HeadSizes.size(); ++i)
        if (HeadSizes[i] * digitsPerWord - 1 >= std::min(needed, length)) return i;
    return HeadSizes.size() - 1;
}

template <typename BaseT, typename Number, int HeadWords, typename Counts>
class TypedLengthJob final : public LengthJob {
public:
    using Search = BasicLengthSearch<BaseT, Number, HeadWords, Counts>;

    TypedLengthJob(int length, const Natural& first, const Natural& last, const BaseT& base)
        : first_(static_cast<Number>(first)), last_(static_cast<Number>(last)), search_(length, first_, last_, base)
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

    /// The prefixes that a head of every digit it holds reaches. Searches were cut into tasks
    /// that way before heads held only the digits a length needs (LengthTables::headDigitsFor()),
    /// and a journal names its tasks by number, so the journals of searches begun then stay
    /// valid. Both heads prune only choices that no narcissistic number has, so every hit
    /// lies under one of these prefixes.
    std::uint64_t prefixes(int depth, const std::function<void(std::span<const int>)>& take,
                           std::span<const int> under) const override
    {
        const auto& tables = search_.tables();
        const int length = tables.length();
        using Tables = typename Search::Tables;
        if (Tables::headDigitsFor(length, tables.base()) == Tables::HeadDigits)
            return search_.prefixes(depth, take, under);
        const Tables fullHead(length, Tables::HeadDigits, tables.base());
        return Search(fullHead, first_, last_).prefixes(depth, take, under);
    }

    int maxPrefixLevels() const override { return search_.maxPrefixLevels(); }

    std::uint64_t branches(std::span<const int> prefix,
                           const std::function<void(std::span<const int>)>& take) const override
    {
        return search_.prefixes(static_cast<int>(prefix.size()) + 1, take, prefix);
    }

    std::size_t tableBytes() const override { return search_.bytes(); }
    bool usesLanes() const override { return search_.usesLanes(); }
    unsigned base() const override { return search_.tables().base().value(); }
    int length() const override { return search_.tables().length(); }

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

/// The types of a length: indices into NumberTypes, the counts and HeadSizes.
struct Types {
    std::size_t number;
    int counts;
    std::size_t head;
    friend constexpr bool operator==(const Types&, const Types&) = default;
};

/// Calls f.template operator()<B>() for every base B of the base type.
template <typename BaseT, typename F>
constexpr void forEachBase(F&& f)
{
    [&]<unsigned... B>(std::integer_sequence<unsigned, B...>) { (f.template operator()<BaseT::Smallest + B>(), ...); }
    (std::make_integer_sequence<unsigned, BaseT::Largest - BaseT::Smallest + 1>());
}

/// By counts and head: the narrowest number type that sums in limbs and holds every length of
/// every base of the group with those counts and head.
template <typename BaseT>
constexpr std::array<std::array<std::size_t, HeadSizes.size()>, 3> groupNumbers()
{
    std::array<std::array<std::size_t, HeadSizes.size()>, 3> numbers{};
    for (auto& row : numbers) row.fill(FirstLimbNumber);
    forEachBase<BaseT>([&]<unsigned Base>() {
        constexpr int Longest = longestLengthBound(Base);
        for (int n = 1; n <= Longest; ++n) {
            std::size_t& number = numbers[static_cast<std::size_t>(countsIndex(Base, n))][headIndex(Base, n)];
            number = std::max(number, numberIndex<Base>(n, FirstLimbNumber));
        }
    });
    return numbers;
}

/// The types of a length of a base. A base chosen at run time sums in limbs (see groupNumbers()).
template <unsigned Base>
constexpr Types typesOf(int length)
{
    using BaseT = BaseTypeOf<Base>;
    const int counts = countsIndex(Base, length);
    const std::size_t head = headIndex(Base, length);
    if constexpr (BaseT::IsFixed) {
        return {numberIndex<Base>(length), counts, head};
    } else {
        constexpr auto Numbers = groupNumbers<BaseT>();
        return {Numbers[static_cast<std::size_t>(counts)][head], counts, head};
    }
}

/// By number, counts and head: whether some length of some base of the base type uses them.
template <typename BaseT>
constexpr std::array<bool, NumberTypeCount * 3 * HeadSizes.size()> usedTypes()
{
    std::array<bool, NumberTypeCount * 3 * HeadSizes.size()> used{};
    forEachBase<BaseT>([&]<unsigned Base>() {
        constexpr int Longest = longestLengthBound(Base);
        for (int n = 1; n <= Longest; ++n) {
            const Types types = typesOf<Base>(n);
            used[(types.number * 3 + static_cast<std::size_t>(types.counts)) * HeadSizes.size() + types.head] = true;
        }
    });
    return used;
}

template <typename BaseT, std::size_t NumberI, int CountsI, std::size_t HeadI>
constexpr bool usedTogether()
{
    constexpr auto Used = usedTypes<BaseT>();
    return Used[(NumberI * 3 + static_cast<std::size_t>(CountsI)) * HeadSizes.size() + HeadI];
}

/// The job of `length` in `base` with the types that the length `typesOf` calls for. Instantiates
/// the search for every combination of types that the base type uses.
template <typename BaseT>
std::unique_ptr<LengthJob> makeJob(const BaseT& base, const Types& types, int length, const Natural& first,
                                   const Natural& last)
{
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
                                    [&]<std::size_t HeadI>(std::integral_constant<std::size_t, HeadI>) {
                                        if constexpr (usedTogether<BaseT, NumberI, CountsI, HeadI>()) {
                                            if (types == Types{NumberI, CountsI, HeadI})
                                                job = std::make_unique<
                                                    TypedLengthJob<BaseT, NumberType<NumberI>, HeadSizes[HeadI],
                                                                   CountsType<BaseT::Largest, CountsI>>>(length, first,
                                                                                                         last, base);
                                        }
                                    }(std::integral_constant<std::size_t, W>{}),
                                    ...);
                            }
                            (std::make_index_sequence<HeadSizes.size()>());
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

/// The types of every length of a base, by length, for the group's search.
template <unsigned Base>
constexpr std::array<Types, 400> typesByLength()
{
    constexpr int Longest = longestLengthBound(Base);
    static_assert(Longest < 400);
    std::array<Types, 400> all{};
    for (int n = 1; n <= Longest; ++n) all[static_cast<std::size_t>(n)] = typesOf<Base>(n);
    return all;
}

/// The job of a base with a search of its own.
template <unsigned Base>
std::unique_ptr<LengthJob> makeFixedJob(int length, int typesOfLength, const Natural& first, const Natural& last)
{
    static_assert(BaseTypeOf<Base>::IsFixed);
    return makeJob(FixedBase<Base>(), typesOf<Base>(typesOfLength), length, first, last);
}

/// The job of a base of the group from Smallest to Largest, which share one search.
template <unsigned Smallest, unsigned Largest>
std::unique_ptr<LengthJob> makeGroupJob(unsigned base, int length, int typesOfLength, const Natural& first,
                                        const Natural& last)
{
    using BaseT = RuntimeBase<Smallest, Largest>;
    static_assert(std::is_same_v<BaseTypeOf<Smallest>, BaseT> && std::is_same_v<BaseTypeOf<Largest>, BaseT>);
    static constexpr auto types = [] {
        std::array<std::array<Types, 400>, Largest - Smallest + 1> all{};
        [&]<unsigned... B>(std::integer_sequence<unsigned, B...>) { ((all[B] = typesByLength<Smallest + B>()), ...); }
        (std::make_integer_sequence<unsigned, Largest - Smallest + 1>());
        return all;
    }();
    return makeJob(BaseT(base), types[base - Smallest][static_cast<std::size_t>(typesOfLength)], length, first, last);
}

}  // namespace quendrix::jobs
