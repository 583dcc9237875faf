#pragma once

#include <cstdint>

namespace quendrix {

/// splitmix64: a good stream of 64-bit numbers from any seed, the same on every machine and
/// build; advances `state`.
inline std::uint64_t nextSplitMix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

/// A uniform number in [0, 1) from 53 bits of the stream.
inline double nextUnitSplitMix(std::uint64_t& state)
{
    return static_cast<double>(nextSplitMix(state) >> 11) * 0x1p-53;
}

}  // namespace quendrix
