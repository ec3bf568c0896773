#include "platform/gf1/resampler_kernel.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mireldan::gf1 {
namespace {

constexpr int32_t kRound = 1 << (FilterBank::kShift - 1);

int16_t Saturate(int32_t sum) {
  return static_cast<int16_t>(std::clamp<int32_t>(
      (sum + kRound) >> FilterBank::kShift, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// One output frame's filter: its first left tap and its row.
struct Taps {
  const int16_t* left;
  const int16_t* row;
};

// Frames come kBatch at a time, then one at a time at the end; kTaps is the
// bank's length where it is a common one, 0 for any other; kExact, a row for
// every fraction.
template <class Frames, size_t kTaps, bool kExact>
size_t RunTaps(const FilterInput& in, FilterCursor& cursor, StereoFrame* out, size_t count) {
  // Locals, so that the stores to out do not reload them.
  const size_t taps = kTaps ? kTaps : in.bank.taps;
  const int16_t *const left = in.history, *const rows = in.bank.coefficients.data();
  const size_t right = in.right;
  const uint64_t row_scale = in.bank.row_scale;
  const uint32_t whole = in.step.whole, step = in.step.fraction, denominator = in.step.denominator;
  const size_t last = in.frames < taps ? 0 : in.frames - taps + 1;
  size_t first = cursor.first, made = 0;
  uint32_t fraction = cursor.fraction;
  const auto next = [&] {
    const uint64_t row = kExact ? fraction : (fraction * row_scale + (uint64_t{1} << 31)) >> 32;
    const Taps frame{left + first, rows + row * taps};
    first += whole;
    fraction += step;
    if (fraction >= denominator) fraction -= denominator, ++first;
    return frame;
  };
  while (made + Frames::kBatch <= count) {
    const size_t batch_first = first;
    const uint32_t batch_fraction = fraction;
    Taps batch[Frames::kBatch];
    for (Taps& frame : batch) frame = next();
    if (size_t(batch[Frames::kBatch - 1].left - left) >= last) {
      first = batch_first, fraction = batch_fraction;
      break;
    }
    Frames::template Make<kTaps>(batch, Frames::kBatch, taps, right, out + made);
    made += Frames::kBatch;
  }
  for (; made < count && first < last; ++made) {
    const Taps frame = next();
    Frames::template Make<kTaps>(&frame, 1, taps, right, out + made);
  }
  cursor = {first, fraction};
  return made;
}

template <class Frames>
size_t Run(const FilterInput& in, FilterCursor& cursor, StereoFrame* out, size_t count) {
  if (in.bank.phases != in.step.denominator) return RunTaps<Frames, 0, false>(in, cursor, out, count);
  return in.bank.taps == 32 ? RunTaps<Frames, 32, true>(in, cursor, out, count)
                            : RunTaps<Frames, 0, true>(in, cursor, out, count);
}

struct PlainFrames {
  static constexpr size_t kBatch = 1;
  template <size_t kTaps>
  static void Make(const Taps* batch, size_t, size_t taps, size_t right, StereoFrame* out) {
    int32_t l = 0, r = 0;
    for (size_t k = 0; k < (kTaps ? kTaps : taps); ++k) {
      l += int32_t{batch->left[k]} * batch->row[k];
      r += int32_t{batch->left[right + k]} * batch->row[k];
    }
    *out = {Saturate(l), Saturate(r)};
  }
};

size_t RunPlain(const FilterInput& in, FilterCursor& cursor, StereoFrame* out, size_t count) {
  return Run<PlainFrames>(in, cursor, out, count);
}

void SplitPlain(const StereoFrame* in, size_t count, int16_t* left, int16_t* right) {
  for (size_t i = 0; i < count; ++i) {
    left[i] = in[i].left;
    right[i] = in[i].right;
  }
}

#if defined(__x86_64__)

struct Sse2Frames {
  static constexpr size_t kBatch = 1;
  template <size_t kTaps>
  static void Make(const Taps* batch, size_t, size_t taps, size_t right, StereoFrame* out) {
    __m128i l = _mm_setzero_si128(), r = _mm_setzero_si128();
    for (size_t k = 0; k < (kTaps ? kTaps : taps); k += 8) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(batch->row + k));
      l = _mm_add_epi32(l, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(batch->left + k)), c));
      r = _mm_add_epi32(r,
                        _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(batch->left + right + k)), c));
    }
    // Four partial sums per channel to one rounded, saturated frame.
    __m128i sum = _mm_add_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
    sum = _mm_add_epi32(sum, _mm_unpackhi_epi64(sum, sum));
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kRound)), FilterBank::kShift);
    const int32_t both = _mm_cvtsi128_si32(_mm_packs_epi32(sum, sum));
    std::memcpy(out, &both, sizeof *out);
  }
};

size_t RunSse2(const FilterInput& in, FilterCursor& cursor, StereoFrame* out, size_t count) {
  return Run<Sse2Frames>(in, cursor, out, count);
}

// Four frames share one reduction of their sums.
struct Avx2Frames {
  static constexpr size_t kBatch = 4;
  template <size_t kTaps>
  [[gnu::target("avx2")]] static void Make(const Taps* batch, size_t n, size_t taps, size_t right, StereoFrame* out) {
    __m256i sums[2 * kBatch];
    for (size_t b = 0; b < kBatch; ++b) {
      const Taps& frame = batch[b < n ? b : 0];
      __m256i l = _mm256_setzero_si256(), r = _mm256_setzero_si256();
      for (size_t k = 0; k < (kTaps ? kTaps : taps); k += 16) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame.row + k));
        l = _mm256_add_epi32(
            l, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame.left + k)), c));
        r = _mm256_add_epi32(
            r, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame.left + right + k)), c));
      }
      sums[2 * b] = l;
      sums[2 * b + 1] = r;
    }
    // Per 128-bit half: L0 R0 L1 R1, and L2 R2 L3 R3; then the halves added.
    const __m256i first = _mm256_hadd_epi32(_mm256_hadd_epi32(sums[0], sums[1]), _mm256_hadd_epi32(sums[2], sums[3]));
    const __m256i second = _mm256_hadd_epi32(_mm256_hadd_epi32(sums[4], sums[5]), _mm256_hadd_epi32(sums[6], sums[7]));
    __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(first, second, 0x20),
                                   _mm256_permute2x128_si256(first, second, 0x31));
    sum = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(kRound)), FilterBank::kShift);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(sum, sum), 0b1000);
    alignas(16) StereoFrame frames[kBatch];
    _mm_store_si128(reinterpret_cast<__m128i*>(frames), _mm256_castsi256_si128(packed));
    std::memcpy(out, frames, n * sizeof *out);
  }
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load(const int16_t* taps) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps));
}

// A frame's eight partial sums of left and of right, added pairwise into
// L R L R in each 128 bits.
template <size_t kTaps>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Interleaved(const int16_t* left, const int16_t* row,
                                                                       size_t taps, size_t right) {
  __m256i c = Load(row);
  __m256i l = _mm256_madd_epi16(Load(left), c), r = _mm256_madd_epi16(Load(left + right), c);
  for (size_t k = 16; k < (kTaps ? kTaps : taps); k += 16) {
    c = Load(row + k);
    l = _mm256_add_epi32(l, _mm256_madd_epi16(Load(left + k), c));
    r = _mm256_add_epi32(r, _mm256_madd_epi16(Load(left + right + k), c));
  }
  return _mm256_add_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
}

// Two frames' sums to L0 R0 L1 R1 in each 128 bits.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Paired(__m256i a, __m256i b) {
  return _mm256_add_epi32(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
}

// Four frames' sums, rounded: the 128-bit halves of two pairs of pairs added.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Rounded(__m256i frames01, __m256i frames23) {
  const __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(frames01, frames23, 0x20),
                                       _mm256_permute2x128_si256(frames01, frames23, 0x31));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(kRound)), FilterBank::kShift);
}

// From the schedule, eight frames at a time: no frame's position waits for
// the one before it, the rows stream in order, and the eight frames' sums
// are reduced together by a transpose, fewer shuffles than chains of hadd.
// The few frames left at the input's end go the stepping way.
template <size_t kTaps>
[[gnu::target("avx2")]] size_t RunScheduled(const FilterInput& in, FilterCursor& cursor, StereoFrame* out,
                                            size_t count) {
  constexpr size_t kBatch = FilterSchedule::kSlack;
  const FilterSchedule& schedule = in.schedule;
  const size_t taps = kTaps ? kTaps : in.bank.taps, right = in.right;
  const size_t last = in.frames < taps ? 0 : in.frames - taps + 1;
  const int16_t *const left = in.history, *const rows = reinterpret_cast<const int16_t*>(schedule.rows.data());
  const uint32_t* const offsets = schedule.offsets.data();
  uint32_t frame = schedule.frame_of_fraction[cursor.fraction];
  // The period's first input frame; it may lie before the history's, so it
  // is only ever used with an offset added, unsigned arithmetic wrapping.
  size_t start = cursor.first - offsets[frame], made = 0;
  for (; made + kBatch <= count && start + offsets[frame + kBatch - 1] < last; made += kBatch) {
    __m256i sums[kBatch];
#pragma GCC unroll 8
    for (size_t b = 0; b < kBatch; ++b)
      sums[b] = Interleaved<kTaps>(left + (start + offsets[frame + b]), rows + (frame + b) * taps, taps, right);
    const __m256i low = Rounded(Paired(sums[0], sums[1]), Paired(sums[2], sums[3]));
    const __m256i high = Rounded(Paired(sums[4], sums[5]), Paired(sums[6], sums[7]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + made),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0b11011000));
    // A period may be shorter than a batch.
    for (frame += kBatch; frame >= schedule.period; frame -= schedule.period) start += schedule.advance;
  }
  cursor = {start + offsets[frame], static_cast<uint32_t>(uint64_t{frame} * in.step.fraction % in.step.denominator)};
  return made + RunTaps<Avx2Frames, kTaps, true>(in, cursor, out + made, count - made);
}

// Sixteen frames side by side, one in each 32-bit lane, so that no sums
// are reduced: for each pair of taps, a permute picks every frame's pair of
// input frames out of one load of 32, which a chunk of sixteen taps shares
// between all sixteen frames, and one fused multiply-add takes them with the
// schedule's columns, the frames' pairs of taps lane by lane. Sixteen frames
// are 64 bytes of output, stored at once. The frames before a batch
// boundary, and those left at the input's end, go the stepping way.
[[gnu::target("avx512bw,avx512vnni")]] size_t RunColumns(const FilterInput& in, FilterCursor& cursor, StereoFrame* out,
                                                         size_t count) {
  constexpr size_t kBatch = FilterSchedule::kColumnFrames, kTaps = FilterSchedule::kColumnTaps;
  const FilterSchedule& schedule = in.schedule;
  const size_t right = in.right;
  const size_t last = in.frames < kTaps ? 0 : in.frames - kTaps + 1;
  const uint32_t period = schedule.period;
  const size_t advance = schedule.advance;
  const size_t lead = std::min<size_t>(count, (kBatch - schedule.frame_of_fraction[cursor.fraction] % kBatch) % kBatch);
  size_t made = RunTaps<Avx2Frames, kTaps, true>(in, cursor, out, lead);
  if (made < lead) return made;
  const int16_t* const left = in.history;
  const uint32_t* const offsets = schedule.offsets.data();
  const auto* const columns = reinterpret_cast<const __m512i*>(schedule.columns.data());
  const auto* const spreads = reinterpret_cast<const __m512i*>(schedule.spreads.data());
  // Word 2j of the result is frame j's left sum saturated, word 2j + 1 its right.
  const __m512i interleave = _mm512_set_epi16(31, 27, 30, 26, 29, 25, 28, 24, 23, 19, 22, 18, 21, 17, 20, 16, 15, 11,
                                              14, 10, 13, 9, 12, 8, 7, 3, 6, 2, 5, 1, 4, 0);
  const __m512i round = _mm512_set1_epi32(kRound);
  // The shift under a full mask, which the compiler drops: GCC 12's
  // unmasked form warns of the undefined source it passes itself.
  constexpr __mmask16 kAll = 0xffff;
  uint32_t frame = schedule.frame_of_fraction[cursor.fraction];
  size_t start = cursor.first - offsets[frame];
  for (; made + kBatch <= count && start + offsets[frame + kBatch - 1] < last; made += kBatch) {
    const size_t batch = frame / kBatch;
    const int16_t* const first = left + (start + offsets[frame]);
    const __m512i* column = columns + batch * (kTaps / 2);
    __m512i pick[8];
    for (size_t m = 0; m < 8; ++m)
      pick[m] = _mm512_add_epi16(spreads[batch], _mm512_set1_epi16(static_cast<int16_t>(2 * m)));
    // Four sums a channel, so that a multiply-add does not wait for the one
    // before; the first starts at the rounding.
    __m512i l[4] = {round}, r[4] = {round};
#pragma GCC unroll 2
    for (size_t k = 0; k < kTaps; k += 16) {
      const __m512i window_l = _mm512_loadu_si512(first + k), window_r = _mm512_loadu_si512(first + right + k);
#pragma GCC unroll 8
      for (size_t m = 0; m < 8; ++m, ++column) {
        // The next batch's, as the columns are too many to stay in the first-level cache.
        _mm_prefetch(reinterpret_cast<const char*>(column + kTaps / 2), _MM_HINT_T0);
        l[m % 4] = _mm512_dpwssd_epi32(l[m % 4], _mm512_permutexvar_epi16(pick[m], window_l), *column);
        r[m % 4] = _mm512_dpwssd_epi32(r[m % 4], _mm512_permutexvar_epi16(pick[m], window_r), *column);
      }
    }
    const __m512i sum_l = _mm512_add_epi32(_mm512_add_epi32(l[0], l[1]), _mm512_add_epi32(l[2], l[3]));
    const __m512i sum_r = _mm512_add_epi32(_mm512_add_epi32(r[0], r[1]), _mm512_add_epi32(r[2], r[3]));
    const __m512i packed = _mm512_packs_epi32(_mm512_maskz_srai_epi32(kAll, sum_l, FilterBank::kShift),
                                              _mm512_maskz_srai_epi32(kAll, sum_r, FilterBank::kShift));
    _mm512_storeu_si512(out + made, _mm512_permutexvar_epi16(interleave, packed));
    frame += kBatch;
    if (frame == period) frame = 0, start += advance;
  }
  cursor = {start + offsets[frame], static_cast<uint32_t>(uint64_t{frame} * in.step.fraction % in.step.denominator)};
  return made + RunTaps<Avx2Frames, kTaps, true>(in, cursor, out + made, count - made);
}

[[gnu::target("avx512bw,avx512vnni"), gnu::flatten]] size_t RunAvx512(const FilterInput& in, FilterCursor& cursor,
                                                                      StereoFrame* out, size_t count) {
  if (!in.schedule.columns.empty()) return RunColumns(in, cursor, out, count);
  if (in.schedule.period)
    return in.bank.taps == 32 ? RunScheduled<32>(in, cursor, out, count) : RunScheduled<0>(in, cursor, out, count);
  return Run<Avx2Frames>(in, cursor, out, count);
}

// Thirty-two frames a time: two loads, a permute a channel, a store each.
[[gnu::target("avx512bw")]] void SplitAvx512(const StereoFrame* in, size_t count, int16_t* left, int16_t* right) {
  const __m512i even = _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26, 24,
                                        22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odd = _mm512_add_epi16(even, _mm512_set1_epi16(1));
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m512i a = _mm512_loadu_si512(in + i), b = _mm512_loadu_si512(in + i + 16);
    _mm512_storeu_si512(left + i, _mm512_permutex2var_epi16(a, even, b));
    _mm512_storeu_si512(right + i, _mm512_permutex2var_epi16(a, odd, b));
  }
  SplitPlain(in + i, count - i, left + i, right + i);
}

// Flattened, so that the loop and the frames are built for the same instruction set.
[[gnu::target("avx2"), gnu::flatten]] size_t RunAvx2(const FilterInput& in, FilterCursor& cursor, StereoFrame* out,
                                                     size_t count) {
  if (in.schedule.period)
    return in.bank.taps == 32 ? RunScheduled<32>(in, cursor, out, count) : RunScheduled<0>(in, cursor, out, count);
  return Run<Avx2Frames>(in, cursor, out, count);
}

#endif

}  // namespace

FilterSchedule ScheduleFor(const FilterBank& bank, const RateStep& step) {
  FilterSchedule schedule;
  if (bank.phases != step.denominator) return schedule;
  schedule.period = step.denominator;
  schedule.advance = size_t{step.whole} * step.denominator + step.fraction;
  const size_t frames = schedule.period + FilterSchedule::kSlack, blocks = bank.taps / 16;
  schedule.offsets.resize(frames);
  schedule.rows.resize(frames * blocks);
  schedule.frame_of_fraction.resize(schedule.period);
  for (size_t frame = 0; frame < frames; ++frame) {
    const uint64_t on = uint64_t{step.fraction} * frame;
    const auto fraction = static_cast<uint32_t>(on % step.denominator);
    schedule.offsets[frame] = static_cast<uint32_t>(step.whole * frame + on / step.denominator);
    std::memcpy(&schedule.rows[frame * blocks], &bank.coefficients[fraction * bank.taps], bank.taps * sizeof(int16_t));
    if (frame < schedule.period) schedule.frame_of_fraction[fraction] = static_cast<uint32_t>(frame);
  }
  constexpr size_t kLanes = FilterSchedule::kColumnFrames;
  if (bank.taps != FilterSchedule::kColumnTaps || schedule.period % kLanes) return schedule;
  const size_t batches = schedule.period / kLanes;
  for (size_t batch = 0; batch < batches; ++batch)
    if (schedule.offsets[batch * kLanes + kLanes - 1] - schedule.offsets[batch * kLanes] > FilterSchedule::kSpread)
      return schedule;
  // A batch more than the period has: the first again behind the last, as
  // the kernel fetches the next batch's ahead.
  schedule.columns.resize((batches + 1) * bank.taps / 2);
  schedule.spreads.resize(batches);
  for (size_t batch = 0; batch < batches; ++batch)
    for (size_t lane = 0; lane < kLanes; ++lane) {
      const size_t frame = batch * kLanes + lane;
      const uint32_t spread = schedule.offsets[frame] - schedule.offsets[batch * kLanes];
      schedule.spreads[batch].words[2 * lane] = static_cast<int16_t>(spread);
      schedule.spreads[batch].words[2 * lane + 1] = static_cast<int16_t>(spread + 1);
      const int16_t* const row = &bank.coefficients[(uint64_t{step.fraction} * frame % step.denominator) * bank.taps];
      for (size_t pair = 0; pair < bank.taps / 2; ++pair) {
        FilterSchedule::Words32& column = schedule.columns[batch * bank.taps / 2 + pair];
        column.words[2 * lane] = row[2 * pair];
        column.words[2 * lane + 1] = row[2 * pair + 1];
      }
    }
  std::copy_n(schedule.columns.begin(), bank.taps / 2, schedule.columns.end() - bank.taps / 2);
  return schedule;
}

bool Runs(ResamplerKernel kernel) {
#if defined(__x86_64__)
  __builtin_cpu_init();  // in case this runs before the static constructors
  if (kernel == ResamplerKernel::kAvx512)
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
  return kernel != ResamplerKernel::kAvx2 || __builtin_cpu_supports("avx2");
#else
  return kernel == ResamplerKernel::kPlain;
#endif
}

ResamplerKernel FastestResamplerKernel() {
  for (ResamplerKernel kernel : {ResamplerKernel::kAvx512, ResamplerKernel::kAvx2, ResamplerKernel::kSse2})
    if (Runs(kernel)) return kernel;
  return ResamplerKernel::kPlain;
}

// Elsewhere than x86-64 there is only the plain kernel.
KernelFunction KernelFor([[maybe_unused]] ResamplerKernel kernel) {
#if defined(__x86_64__)
  if (kernel == ResamplerKernel::kAvx512) return RunAvx512;
  if (kernel == ResamplerKernel::kAvx2) return RunAvx2;
  if (kernel == ResamplerKernel::kSse2) return RunSse2;
#endif
  return RunPlain;
}

SplitFunction SplitFor([[maybe_unused]] ResamplerKernel kernel) {
#if defined(__x86_64__)
  if (kernel == ResamplerKernel::kAvx512) return SplitAvx512;
#endif
  return SplitPlain;
}

}  // namespace mireldan::gf1
