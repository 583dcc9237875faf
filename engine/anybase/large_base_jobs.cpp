// The jobs of the large bases, which share one search (engine/core/large_base_search.h), with
// the narrowest number type that holds the sums of a length.

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/anybase/length_job.h"
#include "engine/core/large_base_search.h"

namespace quendrix::jobs {
namespace {

/// The exact number types of the large bases, narrowest first; the last has LargeBaseNumberBits.
using LargeNumberTypes =
    std::tuple<std::uint64_t, UInt128, FixedNumber<256>, FixedNumber<512>, FixedNumber<1024>, FixedNumber<2048>>;
static_assert(std::numeric_limits<std::tuple_element_t<5, LargeNumberTypes>>::digits == LargeBaseNumberBits);

template <typename Number>
class LargeBaseLengthJob final : public LengthJob {
public:
    using Search = LargeBaseSearch<Number>;

    LargeBaseLengthJob(unsigned base, int length, const Natural& first, const Natural& last)
        : search_(base, length, static_cast<Number>(first), static_cast<Number>(last))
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

    std::uint64_t prefixes(int depth, const std::function<void(std::span<const int>)>& take,
                           std::span<const int> under) const override
    {
        return search_.prefixes(depth, take, under);
    }

    int maxPrefixLevels() const override { return search_.maxPrefixLevels(); }

    /// The descent of LengthJob::estimateNodes() in one walk: through hundreds of levels of zeros,
    /// a descent through branches() would walk each level's way from the root again.
    double estimateNodes(std::span<const int> prefix, std::uint64_t seed) const override
    {
        return search_.estimateNodes(prefix, seed, SmallSubtreeMultisets);
    }

    std::uint64_t branches(std::span<const int> prefix,
                           const std::function<void(std::span<const int>)>& take) const override
    {
        return search_.prefixes(static_cast<int>(prefix.size()) + 1, take, prefix);
    }

    std::size_t tableBytes() const override { return search_.bytes(); }
    unsigned base() const override { return search_.base(); }
    int length() const override { return search_.length(); }

private:
    static Natural toNatural(const Number& value)
    {
        if constexpr (std::is_same_v<Number, UInt128>)
            return (Natural(static_cast<std::uint64_t>(value >> 64)) << 64) |
                   Natural(static_cast<std::uint64_t>(value));
        else
            return Natural(value);
    }

    Search search_;
};

}  // namespace

std::unique_ptr<LengthJob> makeLargeBaseJob(unsigned base, int length, int typesOf, const Natural& first,
                                            const Natural& last)
{
    std::unique_ptr<LengthJob> job;
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        ((!job && typesOf <= LargeBaseSearch<std::tuple_element_t<I, LargeNumberTypes>>::maxLengthIn(base)
              ? void(job = std::make_unique<LargeBaseLengthJob<std::tuple_element_t<I, LargeNumberTypes>>>(base, length,
                                                                                                           first, last))
              : void()),
         ...);
    }
    (std::make_index_sequence<std::tuple_size_v<LargeNumberTypes>>());
    return job;
}

}  // namespace quendrix::jobs
