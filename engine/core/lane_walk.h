#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/candidate_check.h"
#include "engine/core/length_tables.h"
#include "engine/core/search_stopped.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QUENDRIX_WALK_LANES 1
// The instructions of the lanes: every processor with AVX-512 BW and DQ has the others too.
#define QUENDRIX_LANES_TARGET __attribute__((target("avx512f,avx512cd,avx512bw,avx512dq,popcnt")))
#define QUENDRIX_LANES_INLINE __attribute__((target("avx512f,avx512cd,avx512bw,avx512dq,popcnt"), always_inline))
#else
#define QUENDRIX_WALK_LANES 0
#endif

// GCC 12 takes the undefined registers inside the AVX-512 intrinsics for uninitialised ones where
// they are inlined into functions of another target than the file's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace quendrix {

/// Whether this processor runs the lanes' AVX-512 instructions (F, CD, BW and DQ).
inline bool processorHasWalkLanes()
{
#if QUENDRIX_WALK_LANES
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("popcnt");
    }();
    return has;
#else
    return false;
#endif
}

namespace detail {
/// Set by forceScalarWalk(); at first from QUENDRIX_SCALAR_WALK, which forces it when set to
/// anything but 0 or nothing.
inline std::atomic<bool>& scalarWalkForced()
{
    static std::atomic<bool> forced = [] {
        const char* value = std::getenv("QUENDRIX_SCALAR_WALK");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return forced;
}
}  // namespace detail

/// Makes the walks begun from now on take the scalar code only (true), or the lanes where they
/// serve the base and the processor has them (false), so that both can be compared on one machine.
inline void forceScalarWalk(bool scalar) { detail::scalarWalkForced().store(scalar, std::memory_order_relaxed); }

/// Whether walks begun now take the lanes where they serve the base.
inline bool walkLanesEnabled()
{
    return processorHasWalkLanes() && !detail::scalarWalkForced().load(std::memory_order_relaxed);
}

namespace detail {
/// (zeros - 4) / 5 for the leading zeros (4 to 64) of a word of five-bit digits, whose top four
/// bits are unused: the whole fields above its highest set bit. A multiply and a shift, as the
/// lanes compute it.
constexpr unsigned FiveFieldsMultiplier = 13;
constexpr unsigned FiveFieldsShift = 6;
constexpr unsigned fiveBitFieldsAbove(unsigned zeros)
{
    return ((zeros - 4) * FiveFieldsMultiplier) >> FiveFieldsShift;
}
constexpr bool fiveBitFieldsAboveHolds()
{
    for (unsigned zeros = 4; zeros <= 64; ++zeros)
        if (fiveBitFieldsAbove(zeros) != (zeros - 4) / 5) return false;
    return true;
}
static_assert(fiveBitFieldsAboveHolds(), "the multiply-shift must divide every count of leading zeros by five");
}  // namespace detail

/// Whether the lanes serve the bases from `smallest` to `largest`, which share one search: where
/// they measured faster than the scalar walk.
constexpr bool walkLanesServe(unsigned smallest, unsigned largest) { return smallest >= 11 && largest <= 20; }

/// The walk of the choices below nodes whose sums lie within [first, last] and change only in
/// the lowest Words words of the head (two of four-bit digits, three of five-bit ones; nearly
/// every choice of a search): the scalar walk (LengthWalk) hands them over by the digit to choose
/// next, and they wait in arrays of words, one array a field, until a digit's batch is full. Each
/// node then has its counts tested eight at a time in the lanes of AVX-512 registers, without a
/// branch on a test's outcome: the residue, the sums and their interval with carries, the position
/// from which its ends agree, the new shared digits counted through a table permute (four-bit
/// digits) or ones shifted to their lanes (five-bit digits), and their room and places. The
/// children that pass are compressed into the arrays of the next digit. The same choices as the
/// scalar walk, in another order; the exact test (CandidateCheck) takes the candidates as there.
template <typename BaseT, typename Number, int HeadWords, typename Counts>
class LaneWalk {
    using Tables = LengthTables<BaseT, Number, HeadWords, Counts>;
    using Check = CandidateCheck<BaseT, Number, HeadWords, Counts>;
    using Head = typename Tables::Head;
    static constexpr bool Fixed = BaseT::IsFixed;
    static constexpr int Bits = Head::Bits;
    static constexpr int DigitsPerWord = Head::DigitsPerWord;
    static constexpr int UsedBits = Bits * DigitsPerWord;
    static constexpr int CountWords = static_cast<int>(Counts::WordCount);
    static constexpr unsigned LargestBase = BaseT::Largest;
    /// Fields of a node in the arrays: sum words, fixed and chosen counts, and remaining places,
    /// fixedFrom and the excess packed into one word.
    /// Two words of four-bit digits, three of five-bit ones, which hold fewer digits a word.
    static constexpr int Words_ = std::min(HeadWords, Head::Bits == 4 ? 2 : 3);
    static constexpr int Fields = Words_ + 2 * CountWords + 1;
    /// A batch is searched once it holds this many nodes; the chunks of its parents are this long.
    static constexpr std::size_t Batch = 512;
    static constexpr std::size_t Chunk = 16;
    /// Five-bit digits are counted by shifting a one to lane digit * BitsPerLane - 64 * word (see
    /// countFive()): the lanes of a word must be a power of two bits, and the field value 31, which
    /// fills the fields past the shared ones, must land beyond the words.
    static constexpr bool FiveBitCounts = std::has_single_bit(Counts::BitsPerLane) &&
                                          Counts::LanesPerWord * Counts::WordCount <= 31;
    /// The digit fields a word of the lanes counts: a whole word of four-bit fields, or the whole
    /// fields of five bits below its unused top bits.
    static constexpr int LaneFields = Bits == 4 ? 16 : DigitsPerWord;

public:
    /// The head words the lanes add: nodes whose sums change in more are left to the scalar walk.
    static constexpr int Words = Words_;
    /// Whether the walks of these types take the lanes.
    static constexpr bool Used = QUENDRIX_WALK_LANES && (Bits == 4 || (Bits == 5 && FiveBitCounts)) &&
                                 CountWords <= 4 && walkLanesServe(BaseT::Smallest, BaseT::Largest);

    /// The rows of the length's tables that the lanes read, as arrays of words, each row padded
    /// with Pad entries at both ends so that eight lanes read within it.
    class LaneTables {
    public:
        static constexpr std::size_t Pad = 8;

        explicit LaneTables(const Tables& t) : stride_(static_cast<std::size_t>(t.length()) + 1 + 2 * Pad)
        {
            const unsigned base = t.base().value();
            const auto length = static_cast<std::size_t>(t.length());
            const std::size_t smallerRows = static_cast<std::size_t>(t.maxSmaller()) + 1;
            // Zeros raised: the padding of the sums' rows adds nothing.
            const std::uint64_t raisedZero = Head().raised(t.base()).word(0);
            for (int w = 0; w < Words; ++w) {
                multiples_[w].assign(base * stride_, raisedZero);
                reach_[w].assign(base * smallerRows * stride_, raisedZero);
            }
            completing_.assign(base * stride_, 0);
            steps_.assign(base * stride_, 0);
            for (unsigned d = 0; d < base; ++d) {
                const std::size_t row = d * stride_ + Pad;
                for (std::size_t k = 0; k <= length; ++k) {
                    for (int w = 0; w < Words; ++w) multiples_[w][row + k] = t.raisedMultiplesRow(d)[k].word(w);
                    completing_[row + k] = t.completingRow(d)[k];
                }
                for (std::size_t k = 0; k < length + 1 + Pad; ++k) steps_[row + k] = k * t.excess(d) % (base - 1);
                for (std::size_t s = 0; s < smallerRows; ++s) {
                    const Head* reach = t.raisedReachRow(d, static_cast<int>(s));
                    for (std::size_t k = 0; k <= length; ++k)
                        for (int w = 0; w < Words; ++w)
                            reach_[w][(d * smallerRows + s) * stride_ + Pad + k] = reach[k].word(w);
                }
            }
        }

        std::size_t bytes() const
        {
            std::size_t entries = completing_.size() + steps_.size();
            for (int w = 0; w < Words; ++w) entries += multiples_[w].size() + reach_[w].size();
            return entries * sizeof(std::uint64_t);
        }

    private:
        friend class LaneWalk;
        std::size_t stride_;
        std::array<std::vector<std::uint64_t>, Words> multiples_;  ///< by digit and count, raised
        std::array<std::vector<std::uint64_t>, Words> reach_;      ///< by digit, smaller and places, raised
        std::vector<std::uint64_t> completing_;                    ///< by digit and places
        std::vector<std::uint64_t> steps_;  ///< by digit and count: count * excess modulo base - 1
    };

    /// A walk that appends its hits to `hits`; the tables and the check must outlive it.
    LaneWalk(const LaneTables& lanes, const Tables& tables, const Check& check, std::vector<Number>* hits,
             const std::atomic<bool>* stop)
        : lanes_(lanes),
          t_(tables),
          check_(check),
          hits_(hits),
          stop_(stop),
          base_(tables.base()),
          capacity_(Batch + Chunk * (static_cast<std::size_t>(tables.length()) + 1) + 8)
    {
    }

    /// Takes a node whose interval lies within [first, last] and whose sums change in the lowest
    /// Words words only: `digit` (at least two) is to be chosen, the digits above are `chosen`,
    /// with `excess` their (sum - digit sum) modulo base - 1 (see LengthWalk::node()).
    void push(unsigned digit, const Head& sum, int remaining, int fixedFrom, const Counts& fixed, const Counts& chosen,
              unsigned excess)
    {
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint64_t[]>(capacity_ * Fields * LargestBase);
        const std::size_t at = filled_[digit]++;
        std::uint64_t* const level = levelOf(digit);
        for (int w = 0; w < Words; ++w) level[w * capacity_ + at] = sum.word(w);
        const auto fixedWords = std::bit_cast<std::array<std::uint64_t, CountWords>>(fixed);
        const auto chosenWords = std::bit_cast<std::array<std::uint64_t, CountWords>>(chosen);
        for (int k = 0; k < CountWords; ++k) {
            level[(Words + k) * capacity_ + at] = fixedWords[static_cast<std::size_t>(k)];
            level[(Words + CountWords + k) * capacity_ + at] = chosenWords[static_cast<std::size_t>(k)];
        }
        level[(Fields - 1) * capacity_ + at] = meta(remaining, fixedFrom, excess);
        if (filled_[digit] >= Batch) search(digit);
    }

    /// Searches every node still waiting; returns the digit choices that the walk examined.
    std::uint64_t finish()
    {
        for (unsigned digit = base_.value() - 1; digit >= 2; --digit)
            if (filled_[digit] > 0) search(digit);
        return nodes_;
    }

private:
    static std::uint64_t meta(int remaining, int fixedFrom, unsigned excess)
    {
        return static_cast<std::uint64_t>(remaining) | (static_cast<std::uint64_t>(fixedFrom) << 16) |
               (std::uint64_t{excess} << 32);
    }

    /// The arrays of the nodes whose digit `digit` is to be chosen: Fields arrays of capacity_ words.
    std::uint64_t* levelOf(unsigned digit) const { return buffer_.get() + digit * Fields * capacity_; }

#if QUENDRIX_WALK_LANES
    /// Registers of eight lanes, N of them.
    template <int N>
    struct Vectors {
        __m512i v[N];
        QUENDRIX_LANES_INLINE __m512i& operator[](std::size_t i) { return v[i]; }
        QUENDRIX_LANES_INLINE const __m512i& operator[](std::size_t i) const { return v[i]; }
    };

    /// (digit fields of `take` set to ones) times the raise of every digit: what plus() takes back.
    QUENDRIX_LANES_INLINE static __m512i takenRaise(__m512i take, __m512i raise)
    {
        return _mm512_and_si512(_mm512_sub_epi64(_mm512_slli_epi64(take, Bits), take), raise);
    }

    /// The lowest bit of every digit field of a word.
    static constexpr std::uint64_t LowBits = [] {
        std::uint64_t bits = 0;
        for (int i = 0; i < DigitsPerWord; ++i) bits |= std::uint64_t{1} << (Bits * i);
        return bits;
    }();

    /// a + b in the lowest Words words, b raised (see plusRaised()); the sum carries out of none.
    QUENDRIX_LANES_INLINE static void plus(const Vectors<Words>& a, const Vectors<Words>& b, Vectors<Words>& sum,
                                           __m512i raise)
    {
        if constexpr (Bits != 4) {
            // As addWord(): a word's top field carries into the unused bits above it, and from there
            // into the lowest bit of the word above.
            const __m512i lowBits = _mm512_set1_epi64(static_cast<long long>(LowBits));
            const __m512i usedBits = _mm512_set1_epi64(static_cast<long long>((std::uint64_t{1} << UsedBits) - 1));
            const __m512i t0 = _mm512_add_epi64(a[0], b[0]);
            const __m512i in0 = _mm512_ternarylogic_epi64(t0, a[0], b[0], 0x96);
            sum[0] = _mm512_and_si512(
                _mm512_sub_epi64(t0, takenRaise(_mm512_andnot_si512(_mm512_srli_epi64(in0, Bits), lowBits), raise)),
                usedBits);
            __m512i below = t0;
            for (int w = 1; w < Words; ++w) {
                const auto i = static_cast<std::size_t>(w);
                const __m512i t = _mm512_add_epi64(_mm512_add_epi64(a[i], b[i]), _mm512_srli_epi64(below, UsedBits));
                const __m512i in = _mm512_ternarylogic_epi64(t, a[i], b[i], 0x96);
                sum[i] = _mm512_and_si512(
                    _mm512_sub_epi64(t, takenRaise(_mm512_andnot_si512(_mm512_srli_epi64(in, Bits), lowBits), raise)),
                    usedBits);
                below = t;
            }
        } else {
            plusFour(a, b, sum, raise);
        }
    }

    /// plus() of four-bit digits, whose fields take whole words.
    QUENDRIX_LANES_INLINE static void plusFour(const Vectors<Words>& a, const Vectors<Words>& b, Vectors<Words>& sum,
                                               __m512i raise)
    {
        static_assert(Words <= 2);
        const __m512i lowBits = _mm512_set1_epi64(0x1111111111111111);
        const __m512i t0 = _mm512_add_epi64(a[0], b[0]);
        const __m512i in0 = _mm512_ternarylogic_epi64(t0, a[0], b[0], 0x96);
        if constexpr (Words == 1) {
            sum[0] = _mm512_sub_epi64(t0,
                                      takenRaise(_mm512_andnot_si512(_mm512_srli_epi64(in0, Bits), lowBits), raise));
        } else {
            const __mmask8 carry = _mm512_cmplt_epu64_mask(t0, a[0]);
            __m512i t1 = _mm512_add_epi64(a[1], b[1]);
            t1 = _mm512_mask_add_epi64(t1, carry, t1, _mm512_set1_epi64(1));
            const __m512i in1 = _mm512_ternarylogic_epi64(t1, a[1], b[1], 0x96);
            const __m512i out0 = _mm512_or_si512(_mm512_srli_epi64(in0, Bits), _mm512_slli_epi64(in1, 64 - Bits));
            const __m512i out1 = _mm512_srli_epi64(in1, Bits);
            sum[0] = _mm512_sub_epi64(t0, takenRaise(_mm512_andnot_si512(out0, lowBits), raise));
            sum[1] = _mm512_sub_epi64(t1, takenRaise(_mm512_andnot_si512(out1, lowBits), raise));
        }
    }

    /// The whole digit fields above the highest set bit of words whose leading zeros are `zeros`.
    QUENDRIX_LANES_INLINE static __m512i fieldsAbove(__m512i zeros)
    {
        if constexpr (Bits == 4)
            return _mm512_srli_epi64(zeros, 2);
        else
            return _mm512_srli_epi64(_mm512_mullo_epi32(_mm512_sub_epi64(zeros, _mm512_set1_epi64(64 - UsedBits)),
                                                        _mm512_set1_epi64(detail::FiveFieldsMultiplier)),
                                     detail::FiveFieldsShift);
    }

    /// `fields` digit fields in bits.
    QUENDRIX_LANES_INLINE static __m512i fieldBits(__m512i fields)
    {
        if constexpr (Bits == 4)
            return _mm512_slli_epi64(fields, 2);
        else
            return _mm512_add_epi64(_mm512_slli_epi64(fields, 2), fields);
    }

    /// The tables of countEight(): the counts of one four-bit digit, by the value of its field.
    QUENDRIX_LANES_INLINE static void countTables(Vectors<CountWords>& low, Vectors<CountWords>& high)
    {
        alignas(64) std::array<std::array<std::uint64_t, 16>, CountWords> single{};
        for (unsigned v = 0; v < 16 && v < LargestBase; ++v) {
            const auto words = std::bit_cast<std::array<std::uint64_t, CountWords>>(Counts::of(v));
            for (int k = 0; k < CountWords; ++k)
                single[static_cast<std::size_t>(k)][v] = words[static_cast<std::size_t>(k)];
        }
        for (int k = 0; k < CountWords; ++k) {
            low[static_cast<std::size_t>(k)] = _mm512_load_si512(single[static_cast<std::size_t>(k)].data());
            high[static_cast<std::size_t>(k)] = _mm512_load_si512(single[static_cast<std::size_t>(k)].data() + 8);
        }
    }

    /// From where the ends `next` and `high` agree, and the counts of the digits that `next` shares
    /// anew there up to fixedFrom, in the lanes of `used` (the others hold what they may).
    QUENDRIX_LANES_INLINE static void shareDigits(const Vectors<Words>& next, const Vectors<Words>& high, int fixedFrom,
                                                  __mmask8 used, const Vectors<CountWords>& tableLow,
                                                  const Vectors<CountWords>& tableHigh, __m512i& agreeing,
                                                  Vectors<CountWords>& shared)
    {
        const __m512i zero = _mm512_setzero_si512();
        const __m512i allOnes = _mm512_set1_epi64(-1);
        const __m512i fixedFromV = _mm512_set1_epi64(fixedFrom);
        // The lowest position from which the ends agree.
        const __m512i d0 = _mm512_xor_si512(next[0], high[0]);
        agreeing = _mm512_sub_epi64(_mm512_set1_epi64(DigitsPerWord), fieldsAbove(_mm512_lzcnt_epi64(d0)));
        __m512i digits = _mm512_srlv_epi64(next[0], fieldBits(agreeing));
        if constexpr (Bits != 4 && Words > 1) {
            // Each word's digits moved to where the shift puts them.
            for (int w = 1; w < Words; ++w) {
                const auto i = static_cast<std::size_t>(w);
                const __m512i dw = _mm512_xor_si512(next[i], high[i]);
                const __m512i at = _mm512_sub_epi64(_mm512_set1_epi64((w + 1) * DigitsPerWord),
                                                    fieldsAbove(_mm512_lzcnt_epi64(dw)));
                agreeing = _mm512_mask_blend_epi64(_mm512_test_epi64_mask(dw, dw), agreeing, at);
            }
            const __m512i shift = fieldBits(agreeing);
            digits = _mm512_srlv_epi64(next[0], shift);
            for (int w = 1; w < Words; ++w) {
                const auto i = static_cast<std::size_t>(w);
                const __m512i wordAt = _mm512_set1_epi64(w * UsedBits);
                digits = _mm512_ternarylogic_epi64(digits, _mm512_sllv_epi64(next[i], _mm512_sub_epi64(wordAt, shift)),
                                                   _mm512_srlv_epi64(next[i], _mm512_sub_epi64(shift, wordAt)), 0xFE);
            }
        } else if constexpr (Words == 2) {
            const __m512i d1 = _mm512_xor_si512(next[1], high[1]);
            const __m512i at1 = _mm512_sub_epi64(_mm512_set1_epi64(2 * DigitsPerWord),
                                                 fieldsAbove(_mm512_lzcnt_epi64(d1)));
            agreeing = _mm512_mask_blend_epi64(_mm512_test_epi64_mask(d1, d1), agreeing, at1);
            // Shifts of 64 bits or more, or below zero, leave nothing of a word.
            const __m512i shift = fieldBits(agreeing);
            const __m512i usedBits = _mm512_set1_epi64(UsedBits);
            digits = _mm512_or_si512(_mm512_or_si512(_mm512_srlv_epi64(next[0], shift),
                                                     _mm512_sllv_epi64(next[1], _mm512_sub_epi64(usedBits, shift))),
                                     _mm512_srlv_epi64(next[1], _mm512_sub_epi64(shift, usedBits)));
        }
        // The digits shared anew lie from `agreeing` up to fixedFrom. The four-bit
        // fields above are cleared, counted as zeros and taken back; the five-bit ones
        // are filled with ones, which is no digit and counts nothing.
        const __m512i width = _mm512_max_epi64(_mm512_sub_epi64(fixedFromV, agreeing), zero);
        const __m512i fields = _mm512_min_epi64(width, _mm512_set1_epi64(LaneFields));
        const __m512i beyond = _mm512_sllv_epi64(allOnes, fieldBits(fields));
        for (int k = 0; k < CountWords; ++k) shared[static_cast<std::size_t>(k)] = zero;
        if constexpr (Bits == 4) {
            digits = _mm512_andnot_si512(beyond, digits);
            countEight(digits, 0, tableLow, tableHigh, shared);
            long long processed = 8;
            if (_mm512_mask_cmpgt_epi64_mask(used, width, _mm512_set1_epi64(8)) != 0) {
                countEight(digits, 8, tableLow, tableHigh, shared);
                processed = 16;
            }
            const __m512i processedV = _mm512_set1_epi64(processed);
            shared[0] = _mm512_sub_epi64(shared[0], _mm512_sub_epi64(processedV, _mm512_min_epi64(width, processedV)));
        } else {
            digits = _mm512_or_si512(beyond, digits);
            countFive<0, 8>(digits, shared);
            if (_mm512_mask_cmpgt_epi64_mask(used, width, _mm512_set1_epi64(8)) != 0)
                countFive<8, LaneFields - 8>(digits, shared);
        }
        if (_mm512_mask_cmpgt_epi64_mask(used, width, _mm512_set1_epi64(LaneFields)) != 0) [[unlikely]]
            countWide(next, agreeing, fixedFrom, used, shared);
    }

    /// Searches the nodes of `digit`'s batch and empties it.
    QUENDRIX_LANES_TARGET void search(unsigned digit)
    {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw SearchStopped{};
        const unsigned lower = digit - 1;
        const std::uint64_t* const from = levelOf(digit);
        const std::size_t count = filled_[digit];
        filled_[digit] = 0;
        const Counts below = Counts::maskBelow(digit);
        const auto belowWords = std::bit_cast<std::array<std::uint64_t, CountWords>>(below);
        const unsigned base = base_.value();
        const __m512i iota = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
        const __m512i reverse = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
        const __m512i guards = _mm512_set1_epi64(static_cast<long long>(Counts::Guards));
        const __m512i baseLessOne = _mm512_set1_epi64(base - 1);
        const __m512i zero = _mm512_setzero_si512();
        const __m512i allOnes = _mm512_set1_epi64(-1);
        const __m512i raise = _mm512_set1_epi64(static_cast<long long>(Head().raised(base_).word(0)));
        // One of `digit` lies in the word oneWord at oneShift.
        const int oneWord = static_cast<int>(digit / Counts::LanesPerWord);
        const __m512i oneShift = _mm512_set1_epi64(Counts::shiftOf(digit));
        [[maybe_unused]] Vectors<CountWords> tableLow, tableHigh;
        countTables(tableLow, tableHigh);
        const std::size_t stride = lanes_.stride_;
        constexpr std::size_t Pad = LaneTables::Pad;
        std::array<const std::uint64_t*, Words> multiples;
        for (int w = 0; w < Words; ++w)
            multiples[static_cast<std::size_t>(w)] =
                &lanes_.multiples_[static_cast<std::size_t>(w)][digit * stride + Pad];
        const std::uint64_t* const completes = &lanes_.completing_[lower * stride + Pad];
        const std::uint64_t* const steps = &lanes_.steps_[digit * stride + Pad];
        const int maxSmaller = t_.maxSmaller();
        // Locals, which the stores of children cannot change.
        const std::size_t capacity = capacity_;
        std::array<const std::uint64_t*, Words> reachRows;
        for (int w = 0; w < Words; ++w)
            reachRows[static_cast<std::size_t>(w)] = lanes_.reach_[static_cast<std::size_t>(w)].data() +
                                                     lower * (static_cast<std::size_t>(maxSmaller) + 1) * stride + Pad;
        std::array<const std::uint64_t*, Fields> in;
        std::array<std::uint64_t*, Fields> out;
        for (int f = 0; f < Fields; ++f) {
            in[static_cast<std::size_t>(f)] = from + static_cast<std::size_t>(f) * capacity;
            out[static_cast<std::size_t>(f)] = levelOf(lower) + static_cast<std::size_t>(f) * capacity;
        }
        for (std::size_t begin = 0; begin < count; begin += Chunk) {
            const std::size_t end = std::min(count, begin + Chunk);
            std::size_t m = filled_[lower];
            std::uint64_t counted = 0;
            for (std::size_t p = begin; p < end; ++p) {
                const std::uint64_t packed = in[Fields - 1][p];
                const int remaining = static_cast<int>(packed & 0xFFFF);
                const int fixedFrom = static_cast<int>((packed >> 16) & 0xFFFF);
                const auto excess = static_cast<long long>(packed >> 32);
                std::array<std::uint64_t, CountWords> fixedWords, chosenWords;
                for (int k = 0; k < CountWords; ++k) {
                    fixedWords[static_cast<std::size_t>(k)] = in[static_cast<std::size_t>(Words + k)][p];
                    chosenWords[static_cast<std::size_t>(k)] = in[static_cast<std::size_t>(Words + CountWords + k)][p];
                }
                const auto fixed = std::bit_cast<Counts>(fixedWords);
                const auto chosen = std::bit_cast<Counts>(chosenWords);
                // As LengthWalk::choose() does at the count 0.
                const int atLeast = static_cast<int>(fixed[digit]);
                const int sharedBelow = static_cast<int>((fixed & below).total());
                const int freeBelow = remaining - sharedBelow;
                const int smaller = std::min(maxSmaller, sharedBelow - static_cast<int>(fixed[lower]));
                std::array<const std::uint64_t*, Words> reach;
                for (int w = 0; w < Words; ++w)
                    reach[static_cast<std::size_t>(w)] = reachRows[static_cast<std::size_t>(w)] +
                                                         static_cast<std::size_t>(smaller) * stride;
                const auto room = std::bit_cast<std::array<std::uint64_t, CountWords>>((chosen | below) - fixed);
                Vectors<Words> sum;
                for (int w = 0; w < Words; ++w)
                    sum[static_cast<std::size_t>(w)] = _mm512_set1_epi64(
                        static_cast<long long>(in[static_cast<std::size_t>(w)][p]));
                const __m512i fixedFromV = _mm512_set1_epi64(fixedFrom);
                for (int first = atLeast; first <= freeBelow; first += 8) {
                    const __m512i counts = _mm512_add_epi64(_mm512_set1_epi64(first), iota);
                    const __mmask8 valid = _mm512_cmple_epi64_mask(counts, _mm512_set1_epi64(freeBelow));
                    // The residue that the digits below must make up, and whether they can.
                    __m512i e = _mm512_add_epi64(_mm512_loadu_si512(steps + first), _mm512_set1_epi64(excess));
                    e = _mm512_mask_sub_epi64(e, _mm512_cmpge_epi64_mask(e, baseLessOne), e, baseLessOne);
                    const int back = remaining - first - 7;  // the places left by the count of lane 7
                    const __m512i completing = _mm512_permutexvar_epi64(reverse, _mm512_loadu_si512(completes + back));
                    const __mmask8 used = valid & _mm512_test_epi64_mask(_mm512_srlv_epi64(completing, e),
                                                                         _mm512_set1_epi64(1));
                    counted += static_cast<unsigned>(__builtin_popcount(used));
                    // The sums, and the ends of their intervals.
                    Vectors<Words> multiple, reached, next, high;
                    for (int w = 0; w < Words; ++w) {
                        const auto i = static_cast<std::size_t>(w);
                        multiple[i] = _mm512_loadu_si512(multiples[i] + first);
                        reached[i] = _mm512_permutexvar_epi64(reverse, _mm512_loadu_si512(reach[i] + back));
                    }
                    plus(sum, multiple, next, raise);
                    plus(next, reached, high, raise);
                    __m512i agreeing;
                    Vectors<CountWords> shared;
                    shareDigits(next, high, fixedFrom, used, tableLow, tableHigh, agreeing, shared);
                    // The room the chosen counts leave, and the places below.
                    const __m512i ones = _mm512_sllv_epi64(counts, oneShift);
                    __m512i fitting = allOnes;
                    __m512i sharedBelowSum = zero;
                    Vectors<CountWords> added;
                    for (int k = 0; k < CountWords; ++k) {
                        const auto i = static_cast<std::size_t>(k);
                        added[i] = k == oneWord ? ones : zero;
                        const __m512i roomK = _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(room[i])),
                                                               added[i]);
                        fitting = _mm512_and_si512(fitting,
                                                   _mm512_sub_epi64(_mm512_or_si512(roomK, guards), shared[i]));
                        sharedBelowSum = _mm512_add_epi64(
                            sharedBelowSum,
                            _mm512_and_si512(shared[i], _mm512_set1_epi64(static_cast<long long>(belowWords[i]))));
                    }
                    const __mmask8 fitsRoom = _mm512_cmpeq_epi64_mask(_mm512_and_si512(fitting, guards), guards);
                    const __mmask8 fitsPlaces = _mm512_cmple_epi64_mask(
                        laneTotal(sharedBelowSum), _mm512_sub_epi64(_mm512_set1_epi64(freeBelow), counts));
                    const __mmask8 pass = used & fitsRoom & fitsPlaces;
                    // The children that pass, compressed into the arrays of `lower`.
                    for (int w = 0; w < Words; ++w)
                        _mm512_storeu_si512(out[static_cast<std::size_t>(w)] + m,
                                            _mm512_maskz_compress_epi64(pass, next[static_cast<std::size_t>(w)]));
                    for (int k = 0; k < CountWords; ++k) {
                        const auto i = static_cast<std::size_t>(k);
                        _mm512_storeu_si512(
                            out[static_cast<std::size_t>(Words + k)] + m,
                            _mm512_maskz_compress_epi64(
                                pass,
                                _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(fixedWords[i])), shared[i])));
                        _mm512_storeu_si512(
                            out[static_cast<std::size_t>(Words + CountWords + k)] + m,
                            _mm512_maskz_compress_epi64(
                                pass,
                                _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(chosenWords[i])), added[i])));
                    }
                    const __m512i childMeta = _mm512_or_si512(
                        _mm512_sub_epi64(_mm512_set1_epi64(remaining), counts),
                        _mm512_or_si512(_mm512_slli_epi64(_mm512_min_epi64(agreeing, fixedFromV), 16),
                                        _mm512_slli_epi64(e, 32)));
                    _mm512_storeu_si512(out[Fields - 1] + m, _mm512_maskz_compress_epi64(pass, childMeta));
                    m += static_cast<unsigned>(__builtin_popcount(pass));
                }
            }
            nodes_ += counted;
            filled_[lower] = m;
            if (lower == 1)
                finishOnes();
            else if (m >= Batch)
                search(lower);
        }
    }

    /// Adds the counts of the eight digits from field `first` of `digits` to `shared`.
    QUENDRIX_LANES_INLINE static void countEight(__m512i digits, int first, const Vectors<CountWords>& low,
                                                 const Vectors<CountWords>& high, Vectors<CountWords>& shared)
    {
        for (int i = first; i < first + 8; ++i) {
            const __m512i index = _mm512_srli_epi64(digits, static_cast<unsigned>(Bits * i));
            for (int k = 0; k < CountWords; ++k) {
                const auto w = static_cast<std::size_t>(k);
                shared[w] = _mm512_add_epi64(shared[w], _mm512_permutex2var_epi64(low[w], index, high[w]));
            }
        }
    }

    /// Adds the counts of the N five-bit digits from field First of `digits` to `shared`: a one
    /// shifted to the digit's lane, by digit * BitsPerLane - 64 * word in each word, where shifts
    /// beyond the word, or below zero, leave nothing. The value 31 lands beyond the words.
    template <int First, int N>
    QUENDRIX_LANES_INLINE static void countFive(__m512i digits, Vectors<CountWords>& shared)
    {
        constexpr int LaneShift = std::countr_zero(Counts::BitsPerLane);
        const __m512i field = _mm512_set1_epi64(std::int64_t{31} << LaneShift);
        const __m512i one = _mm512_set1_epi64(1);
        for (int i = First; i < First + N; ++i) {
            __m512i at;
            if (i * Bits >= LaneShift)
                at = _mm512_and_si512(_mm512_srli_epi64(digits, static_cast<unsigned>(i * Bits - LaneShift)), field);
            else
                at = _mm512_and_si512(_mm512_slli_epi64(digits, static_cast<unsigned>(LaneShift - i * Bits)), field);
            for (int k = 0; k < CountWords; ++k) {
                const auto w = static_cast<std::size_t>(k);
                const __m512i shift = k == 0 ? at : _mm512_sub_epi64(at, _mm512_set1_epi64(64 * k));
                shared[w] = _mm512_add_epi64(shared[w], _mm512_sllv_epi64(one, shift));
            }
        }
    }

    /// The sum of the lanes of each word, counts of up to MaxCount in all.
    QUENDRIX_LANES_INLINE static __m512i laneTotal(__m512i counts)
    {
        if constexpr (Counts::BitsPerLane == 8)
            return _mm512_sad_epu8(counts, _mm512_setzero_si512());
        else
            return _mm512_and_si512(
                _mm512_srli_epi64(
                    _mm512_mullo_epi64(counts, _mm512_set1_epi64(static_cast<long long>(Counts::OnePerLane))),
                    Counts::BitsPerLane * (Counts::LanesPerWord - 1)),
                _mm512_set1_epi64(static_cast<long long>(Counts::LaneMask)));
    }

    /// The shared digits of the lanes of `used`, counted one lane at a time: where some share more
    /// new digits than LaneFields.
    QUENDRIX_LANES_TARGET static void countWide(const Vectors<Words>& next, __m512i agreeing, int fixedFrom,
                                                __mmask8 used, Vectors<CountWords>& shared)
    {
        alignas(64) std::array<std::array<std::uint64_t, 8>, Words> words;
        alignas(64) std::array<std::uint64_t, 8> at;
        alignas(64) std::array<std::array<std::uint64_t, 8>, CountWords> counts;
        for (int w = 0; w < Words; ++w)
            _mm512_store_si512(words[static_cast<std::size_t>(w)].data(), next[static_cast<std::size_t>(w)]);
        _mm512_store_si512(at.data(), agreeing);
        for (int k = 0; k < CountWords; ++k)
            _mm512_store_si512(counts[static_cast<std::size_t>(k)].data(), shared[static_cast<std::size_t>(k)]);
        for (std::size_t lane = 0; lane < 8; ++lane) {
            if (((used >> lane) & 1) == 0) continue;
            // The ends of some lanes agree from fixedFrom up, or above: they share nothing new.
            if (static_cast<int>(at[lane]) >= fixedFrom) {
                for (int k = 0; k < CountWords; ++k) counts[static_cast<std::size_t>(k)][lane] = 0;
                continue;
            }
            Head head;
            for (int w = 0; w < Words; ++w) head.setWord(w, words[static_cast<std::size_t>(w)][lane]);
            const auto laneCounts = std::bit_cast<std::array<std::uint64_t, CountWords>>(
                head.template countDigits<Counts, Words>(static_cast<int>(at[lane]), fixedFrom));
            for (int k = 0; k < CountWords; ++k)
                counts[static_cast<std::size_t>(k)][lane] = laneCounts[static_cast<std::size_t>(k)];
        }
        for (int k = 0; k < CountWords; ++k)
            shared[static_cast<std::size_t>(k)] = _mm512_load_si512(counts[static_cast<std::size_t>(k)].data());
    }

public:
    /// For eight pairs of ends of intervals, the position from which they agree and the counts of
    /// the digits that the first shares anew there up to `fixedFrom`, as the lanes find them: what
    /// their tests compare with the scalar walk's.
    struct SharedDigits {
        std::array<int, 8> agreeing;
        std::array<Counts, 8> counts;
    };
    QUENDRIX_LANES_TARGET static SharedDigits sharedDigitsOf(const std::array<Head, 8>& next,
                                                             const std::array<Head, 8>& high, int fixedFrom)
    {
        alignas(64) std::array<std::array<std::uint64_t, 8>, Words> words;
        Vectors<Words> nextV, highV;
        for (int w = 0; w < Words; ++w) {
            const auto i = static_cast<std::size_t>(w);
            for (std::size_t lane = 0; lane < 8; ++lane) words[i][lane] = next[lane].word(w);
            nextV[i] = _mm512_load_si512(words[i].data());
            for (std::size_t lane = 0; lane < 8; ++lane) words[i][lane] = high[lane].word(w);
            highV[i] = _mm512_load_si512(words[i].data());
        }
        Vectors<CountWords> tableLow, tableHigh;
        countTables(tableLow, tableHigh);
        __m512i agreeing;
        Vectors<CountWords> shared;
        shareDigits(nextV, highV, fixedFrom, 0xFF, tableLow, tableHigh, agreeing, shared);
        alignas(64) std::array<std::uint64_t, 8> at;
        _mm512_store_si512(at.data(), agreeing);
        alignas(64) std::array<std::array<std::uint64_t, 8>, CountWords> counts;
        for (int k = 0; k < CountWords; ++k)
            _mm512_store_si512(counts[static_cast<std::size_t>(k)].data(), shared[static_cast<std::size_t>(k)]);
        SharedDigits result;
        for (std::size_t lane = 0; lane < 8; ++lane) {
            result.agreeing[lane] = static_cast<int>(at[lane]);
            std::array<std::uint64_t, CountWords> laneCounts;
            for (std::size_t k = 0; k < static_cast<std::size_t>(CountWords); ++k) laneCounts[k] = counts[k][lane];
            result.counts[lane] = std::bit_cast<Counts>(laneCounts);
        }
        return result;
    }

private:
#else
    void search(unsigned) {}
#endif

    /// Only ones and zeros are left to choose: the exact test takes the candidates.
    void finishOnes()
    {
        const std::uint64_t* const ones = levelOf(1);
        for (std::size_t i = 0; i < filled_[1]; ++i) {
            std::array<std::uint64_t, CountWords> fixedWords, chosenWords;
            for (int k = 0; k < CountWords; ++k) {
                fixedWords[static_cast<std::size_t>(k)] = ones[(Words + k) * capacity_ + i];
                chosenWords[static_cast<std::size_t>(k)] = ones[(Words + CountWords + k) * capacity_ + i];
            }
            const std::uint64_t packed = ones[(Fields - 1) * capacity_ + i];
            check_.finish(std::bit_cast<Counts>(chosenWords), static_cast<int>(packed & 0xFFFF),
                          static_cast<int>((packed >> 16) & 0xFFFF), std::bit_cast<Counts>(fixedWords), hits_);
        }
        filled_[1] = 0;
    }

    const LaneTables& lanes_;
    const Tables& t_;
    const Check& check_;
    std::vector<Number>* hits_;
    const std::atomic<bool>* stop_;
    const BaseT base_;
    std::size_t capacity_;                     ///< nodes an array holds: a batch and what one chunk of parents adds
    std::unique_ptr<std::uint64_t[]> buffer_;  ///< the arrays, by digit and field; made at the first node
    std::array<std::size_t, LargestBase> filled_{};
    std::uint64_t nodes_ = 0;
};

}  // namespace quendrix

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
