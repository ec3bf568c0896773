/*
 * Takes register writes into a voice's position, bounds and control bits, and plays the voice from
 * them into a mix block. Render picks the path: an idle voice adds one constant, a voice at one
 * volume is mixed straight from sample memory where a vector kernel may be used, and a ramping one
 * has its volumes and points worked out first and joined after. A moving voice's block is cut into
 * runs of steps that stay inside the bounds; the step that leaves them goes through Stepped, which
 * loops, turns or stops the voice. PointAt and the vector kernels must agree on each point.
 */
#include "platform/gf1/voice.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mireldan::gf1 {
namespace {

// Thirteen bits of a high register land in bits 28..16, so no position or bound put together from
// registers exceeds kPositionMask. PointAt and the kernels index memory without masking and rely
// on that.
constexpr uint32_t kHighMask = 0x1FFF;
// Loop start and end keep a 4-bit fraction (low register bits 8..5).
constexpr uint32_t kBoundLowMask = 0xFFE0;

// Each helper replaces one half and keeps the other: high 0x1234 and low 0x5678 give 0x12345678,
// which is byte address 0x91A2B with fraction 0x78.
uint32_t WithHigh(uint32_t position, uint16_t high) { return (position & 0xFFFF) | (high & kHighMask) << 16; }
uint32_t WithLow(uint32_t position, uint16_t low) { return (position & ~uint32_t{0xFFFF}) | low; }
uint16_t HighOf(uint32_t position) { return static_cast<uint16_t>(position >> 16); }
uint16_t LowOf(uint32_t position) { return static_cast<uint16_t>(position); }
uint8_t Byte(uint16_t value) { return static_cast<uint8_t>(value); }

#if defined(__x86_64__)
// Points for a voice moving up by at most two bytes a frame, eight at a time:
// their bytes then lie within 16 from the first, so one load and a byte
// shuffle fetch them, and each point is here * (512 - f) + next * f in one
// multiply-add. The loops take whole eights, then the last few with the lanes
// past the run masked off.
constexpr uint32_t kShuffleIncrementMax = 1024;

// Also carries eight positions, in the same lane order, from RisingPositions to the kernels.
struct EightPoints {
  __m128i low;   // points 0..3 as 32-bit lanes
  __m128i high;  // points 4..7
};

// Byte pairs (offset, offset + 1) per point, for offsets 0..15.
inline __m128i BytePairs(__m128i offsets) {
  // Offset 14 becomes 0x0E0E + 0x0100 = 0x0F0E: byte 14 in the low half, its partner 15 in the
  // high half.
  return _mm_add_epi16(_mm_or_si128(offsets, _mm_slli_epi16(offsets, 8)), _mm_set1_epi16(0x0100));
}

// Lane 0 of low has to be the lowest position, as the load starts at its byte. At the largest
// increment the eighth frame lies 7 * 1024 units on, which is 14 bytes, and its partner is byte
// 15, the last one loaded; a larger step would shuffle in wrong bytes.
__attribute__((target("ssse3"))) inline EightPoints RisingEight(const int8_t* bytes, __m128i low, __m128i high) {
  const __m128i fraction_mask = _mm_set1_epi32((1 << kFractionBits) - 1);
  const __m128i full = _mm_set1_epi32(1 << kFractionBits);
  const uint32_t first = static_cast<uint32_t>(_mm_cvtsi128_si32(low)) >> kFractionBits;
  const __m128i base = _mm_set1_epi32(static_cast<int>(first));
  const __m128i offsets = _mm_packs_epi32(_mm_sub_epi32(_mm_srli_epi32(low, kFractionBits), base),
                                          _mm_sub_epi32(_mm_srli_epi32(high, kFractionBits), base));
  // The load takes sixteen bytes however few frames are wanted. From the top address it runs
  // fifteen bytes beyond the memory, which kReadPadding covers.
  const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + first));
  const __m128i both = _mm_shuffle_epi8(window, BytePairs(offsets));
  // Doubling a byte into a 16-bit word and shifting it down arithmetically by 8 widens it with its
  // sign, using nothing newer than SSSE3.
  const __m128i low_points = _mm_srai_epi16(_mm_unpacklo_epi8(both, both), 8);
  const __m128i high_points = _mm_srai_epi16(_mm_unpackhi_epi8(both, both), 8);
  const __m128i low_f = _mm_and_si128(low, fraction_mask), high_f = _mm_and_si128(high, fraction_mask);
  // The low word, 512 - f, meets the point's own byte and the high word, f, its partner. For bytes
  // 10 and 20 with f = 128 the sum is 10 * 384 + 20 * 128 = 6400, halved to 3200, which is 12.5 *
  // 256.
  const __m128i low_weights = _mm_or_si128(_mm_sub_epi32(full, low_f), _mm_slli_epi32(low_f, 16));
  const __m128i high_weights = _mm_or_si128(_mm_sub_epi32(full, high_f), _mm_slli_epi32(high_f, 16));
  return {_mm_srai_epi32(_mm_madd_epi16(low_points, low_weights), 1),
          _mm_srai_epi32(_mm_madd_epi16(high_points, high_weights), 1)};
}

// The positions of frames 0..3 and 4..7.
inline EightPoints RisingPositions(uint32_t position, uint32_t increment) {
  auto at = [&](uint32_t n) { return static_cast<int>(position + n * increment); };
  return {_mm_setr_epi32(at(0), at(1), at(2), at(3)), _mm_setr_epi32(at(4), at(5), at(6), at(7))};
}

__attribute__((target("ssse3"))) void RisingPointsSsse3(const int8_t* bytes, uint32_t position, uint32_t increment,
                                                        int16_t* points, size_t count) {
  const __m128i eight_steps = _mm_set1_epi32(static_cast<int>(8 * increment));
  EightPoints at = RisingPositions(position, increment);
  size_t done = 0;
  for (; done + 8 <= count; done += 8) {
    const EightPoints eight = RisingEight(bytes, at.low, at.high);
    // The pack saturates, but points lie in -32768..32512, so it changes none of them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(points + done), _mm_packs_epi32(eight.low, eight.high));
    at.low = _mm_add_epi32(at.low, eight_steps);
    at.high = _mm_add_epi32(at.high, eight_steps);
  }
  // The last one to seven points go through a buffer, so that nothing is written past count.
  if (done < count) {
    const EightPoints eight = RisingEight(bytes, at.low, at.high);
    alignas(16) int16_t last[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm_packs_epi32(eight.low, eight.high));
    std::copy_n(last, count - done, points + done);
  }
}

// The points scaled and added to the sums straight away, for a voice at one
// volume: a point fits 16 bits, so one multiply-add against (factor, 0)
// scales it. A masked point adds 0.
inline void AddScaled(int32_t* sums, __m128i points, __m128i factor, __m128i shift) {
  // A lane's upper word holds just the point's sign, and the 0 above the factor cancels it. The
  // product is at most 32768 * 511 in size, well within 32 bits, so the lane gets the same value
  // as Scaled.
  auto* to = reinterpret_cast<__m128i*>(sums);
  _mm_storeu_si128(to, _mm_add_epi32(_mm_loadu_si128(to), _mm_sra_epi32(_mm_madd_epi16(points, factor), shift)));
}

__attribute__((target("ssse3"))) void MixRisingSsse3(const int8_t* bytes, uint32_t position, uint32_t increment,
                                                     size_t count, PanGains gains, int32_t* left, int32_t* right) {
  const __m128i left_factor = _mm_set1_epi32(gains.left.factor), right_factor = _mm_set1_epi32(gains.right.factor);
  const __m128i left_shift = _mm_cvtsi32_si128(gains.left.shift), right_shift = _mm_cvtsi32_si128(gains.right.shift);
  const __m128i eight_steps = _mm_set1_epi32(static_cast<int>(8 * increment));
  auto add = [&](size_t done, EightPoints eight) {
    AddScaled(left + done, eight.low, left_factor, left_shift);
    AddScaled(left + done + 4, eight.high, left_factor, left_shift);
    AddScaled(right + done, eight.low, right_factor, right_shift);
    AddScaled(right + done + 4, eight.high, right_factor, right_shift);
  };
  EightPoints at = RisingPositions(position, increment);
  size_t done = 0;
  for (; done + 8 <= count; done += 8) {
    add(done, RisingEight(bytes, at.low, at.high));
    at.low = _mm_add_epi32(at.low, eight_steps);
    at.high = _mm_add_epi32(at.high, eight_steps);
  }
  // The tail still loads and stores eight sums a side, adding 0 past count, so both arrays must
  // have room for a whole eight there. With three frames left, rest is 3 and exceeds lanes 0, 1
  // and 2 alone.
  if (done < count) {
    const __m128i rest = _mm_set1_epi32(static_cast<int>(count - done));
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3), four = _mm_set1_epi32(4);
    const EightPoints eight = RisingEight(bytes, at.low, at.high);
    add(done, {_mm_and_si128(eight.low, _mm_cmpgt_epi32(rest, lanes)),
               _mm_and_si128(eight.high, _mm_cmpgt_epi32(rest, _mm_add_epi32(lanes, four)))});
  }
}

// first is the byte of frame 0's position, kept apart from the lanes so
// that the load need not wait for them.
__attribute__((target("avx2"))) inline __m256i RisingEightAvx2(const int8_t* bytes, uint32_t first, __m256i positions) {
  const __m256i fraction_mask = _mm256_set1_epi32((1 << kFractionBits) - 1);
  const __m256i full = _mm256_set1_epi32(1 << kFractionBits);
  const __m256i whole = _mm256_srli_epi32(positions, kFractionBits);
  // Offsets count from lane 0 while the load starts at first, so the two must name the same byte.
  // MixRisingAvx2 keeps them together by moving position and positions on by the same amount.
  const __m256i offsets = _mm256_sub_epi32(whole, _mm256_broadcastd_epi32(_mm256_castsi256_si128(whole)));
  // A 256-bit pack would work within each half and leave the offsets out of frame order, so the
  // halves are packed as two 128-bit registers.
  const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(offsets), _mm256_extracti128_si256(offsets, 1));
  const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + first));
  const __m256i both = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(window, BytePairs(packed)));
  const __m256i f = _mm256_and_si256(positions, fraction_mask);
  const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(full, f), _mm256_slli_epi32(f, 16));
  return _mm256_srai_epi32(_mm256_madd_epi16(both, weights), 1);
}

__attribute__((target("avx2"))) inline void AddScaledAvx2(int32_t* sums, __m256i points, __m256i factor,
                                                          __m128i shift) {
  auto* to = reinterpret_cast<__m256i*>(sums);
  _mm256_storeu_si256(
      to, _mm256_add_epi32(_mm256_loadu_si256(to), _mm256_sra_epi32(_mm256_madd_epi16(points, factor), shift)));
}

// The same eight points at a time in one 256-bit register: one multiply-add
// for the points, and one per side for the scaling.
__attribute__((target("avx2"))) void MixRisingAvx2(const int8_t* bytes, uint32_t position, uint32_t increment,
                                                   size_t count, PanGains gains, int32_t* left, int32_t* right) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i eight_steps = _mm256_set1_epi32(static_cast<int>(8 * increment));
  const __m256i left_factor = _mm256_set1_epi32(gains.left.factor);
  const __m256i right_factor = _mm256_set1_epi32(gains.right.factor);
  const __m128i left_shift = _mm_cvtsi32_si128(gains.left.shift), right_shift = _mm_cvtsi32_si128(gains.right.shift);
  __m256i positions = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(position)),
                                       _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(increment))));
  size_t done = 0;
  for (; done + 8 <= count; done += 8) {
    const __m256i points = RisingEightAvx2(bytes, position >> kFractionBits, positions);
    AddScaledAvx2(left + done, points, left_factor, left_shift);
    AddScaledAvx2(right + done, points, right_factor, right_shift);
    positions = _mm256_add_epi32(positions, eight_steps);
    position += 8 * increment;
  }
  if (done < count) {
    const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - done)), lanes);
    const __m256i points = _mm256_and_si256(used, RisingEightAvx2(bytes, position >> kFractionBits, positions));
    AddScaledAvx2(left + done, points, left_factor, left_shift);
    AddScaledAvx2(right + done, points, right_factor, right_shift);
  }
}
#endif

}  // namespace

// Nothing derived is refreshed here: Gains and HeldPoint compare what they remembered with the
// present volume, pan and position when next asked.
void Voice::Write(CardRegister reg, uint16_t value) {
  switch (reg) {
    // The byte replaces the control bits whole, so it also clears a kStopped set at a bound,
    // unless it carries that bit or kStop itself.
    case CardRegister::kVoiceControl:
      // A stop request halts the voice at once.
      control_ = Byte(value) & ~Bits(ControlBit::kIrqPending);
      if (Has(control_, ControlBit::kStop)) control_ |= Bits(ControlBit::kStopped);
      break;
    case CardRegister::kFrequencyControl:
      frequency_ = value;
      break;
    case CardRegister::kLoopStartHigh:
      start_ = WithHigh(start_, value);
      break;
    case CardRegister::kLoopStartLow:
      // The bounds move in steps of 32 units, a sixteenth of a point: 0x1234 is kept, and read
      // back, as 0x1220. The current position keeps all sixteen low bits.
      start_ = WithLow(start_, value & kBoundLowMask);
      break;
    case CardRegister::kEndHigh:
      end_ = WithHigh(end_, value);
      break;
    case CardRegister::kEndLow:
      end_ = WithLow(end_, value & kBoundLowMask);
      break;
    case CardRegister::kVolumeRampRate:
      ramp_.SetRate(Byte(value));
      break;
    case CardRegister::kVolumeRampStart:
      ramp_.SetStart(Byte(value));
      break;
    case CardRegister::kVolumeRampEnd:
      ramp_.SetEnd(Byte(value));
      break;
    case CardRegister::kCurrentVolume:
      // The volume sits in bits 15..4. Writing 0xFFF5 sets 0xFFF, which reads back as 0xFFF0.
      ramp_.SetVolume(value >> 4);
      break;
    case CardRegister::kCurrentPositionHigh:
      position_ = WithHigh(position_, value);
      break;
    case CardRegister::kCurrentPositionLow:
      position_ = WithLow(position_, value);
      break;
    case CardRegister::kPanPosition:
      pan_ = Byte(value) & kPanMask;
      break;
    case CardRegister::kVolumeRampControl:
      ramp_.SetControl(Byte(value));
      break;
    default:
      break;
  }
}

uint16_t Voice::Read(CardRegister reg) const {
  switch (reg) {
    case CardRegister::kVoiceControl:
      // This shows what playing has changed too: kDecreasing after a turn in a bidirectional loop,
      // and kStopped after running into a bound.
      return control_;
    case CardRegister::kFrequencyControl:
      // Bit 0 comes back as written, though it has no part in the step.
      return frequency_;
    case CardRegister::kLoopStartHigh:
      return HighOf(start_);
    case CardRegister::kLoopStartLow:
      return LowOf(start_);
    case CardRegister::kEndHigh:
      return HighOf(end_);
    case CardRegister::kEndLow:
      return LowOf(end_);
    case CardRegister::kVolumeRampRate:
      return ramp_.Rate();
    case CardRegister::kVolumeRampStart:
      return ramp_.Start();
    case CardRegister::kVolumeRampEnd:
      return ramp_.End();
    case CardRegister::kCurrentVolume:
      return static_cast<uint16_t>(ramp_.Volume() << 4);
    case CardRegister::kCurrentPositionHigh:
      return HighOf(position_);
    case CardRegister::kCurrentPositionLow:
      return LowOf(position_);
    case CardRegister::kPanPosition:
      return pan_;
    case CardRegister::kVolumeRampControl:
      return ramp_.Control();
    default:
      return 0;
  }
}

int32_t Voice::PointAt(const int8_t* bytes, uint32_t position) {
  const uint32_t address = position >> kFractionBits;
  const int32_t fraction = static_cast<int32_t>(position & ((1u << kFractionBits) - 1));
  const int32_t here = bytes[address];
  // At the top address this reads the copy of byte 0 that SampleMemory keeps behind its last byte,
  // so interpolation wraps without a mask.
  const int32_t next = bytes[address + 1];
  // The shift rounds down, for negative points as well: bytes -1 and 0 with fraction 1 give -511
  // >> 1 = -256. The kernels form the same sum before the same shift, so they round alike.
  return (here * 512 + (next - here) * fraction) >> 1;
}

// Hands back the new position without storing it, but may change control_ on the way, so a caller
// has to look at the direction and at Moving() again afterwards.
uint32_t Voice::Stepped(uint32_t position) {
  // Frequency control bits 15..1 are the step in 1/512 points; bit 0 is lost.
  const uint32_t increment = frequency_ >> 1;
  if (Has(control_, ControlBit::kDecreasing)) {
    // The wrap comes before the comparison: a step below address 0 lands near the top of memory
    // and is judged there. Landing exactly on start_ is not yet a crossing.
    position = (position - increment) & kPositionMask;
    return position < start_ ? PassStart(start_ - position) : position;
  }
  position = (position + increment) & kPositionMask;
  // From 1000 with a step of 300 and an end of 1216, the position becomes 1300 and PassEnd gets an
  // overshoot of 84.
  return position > end_ ? PassEnd(position - end_) : position;
}

// Carrying the overshoot over keeps the loop's length exact. With overshoot 84, end 1216 and start
// 192, a forward loop goes on from 276, a bidirectional one turns round at 1132, and a voice with
// neither loop nor rollover stops on 1216.
uint32_t Voice::PassEnd(uint32_t overshoot) {
  if (Has(control_, ControlBit::kLoop)) {
    if (!Has(control_, ControlBit::kBidirectional)) return (start_ + overshoot) & kPositionMask;
    control_ ^= Bits(ControlBit::kDecreasing);
    return (end_ - overshoot) & kPositionMask;
  }
  // The rollover bit is taken from the ramp's control, not the voice's, and counts only without a
  // loop. The sum is the position just reached, so the voice runs on and comes through here at
  // each step while it is above end_.
  if (Has(ramp_.Control(), ControlBit::kRollover)) return (end_ + overshoot) & kPositionMask;
  control_ |= Bits(ControlBit::kStopped);
  return end_;
}

uint32_t Voice::PassStart(uint32_t overshoot) {
  if (Has(control_, ControlBit::kLoop)) {
    if (!Has(control_, ControlBit::kBidirectional)) return (end_ - overshoot) & kPositionMask;
    // Stepped calls this only while kDecreasing is set, so the flip clears it and the voice rises
    // from here.
    control_ ^= Bits(ControlBit::kDecreasing);
    return (start_ + overshoot) & kPositionMask;
  }
  if (Has(ramp_.Control(), ControlBit::kRollover)) return (start_ - overshoot) & kPositionMask;
  control_ |= Bits(ControlBit::kStopped);
  return start_;
}

void Voice::Render(const SampleMemory& memory, MixBlock& mix, size_t frames, MixKernel kernel) {
  // This has to come first: with idle voices gone, a ramp at rest means that the voice moves, and
  // the short path below advances position_ without asking.
  if (Idle()) {
    mix.AddToAll(Held(memory));
    return;
  }
#if defined(__x86_64__)
  // Most blocks: one volume, and a rise that meets no boundary.
  const uint32_t increment = frequency_ >> 1;
  if (kernel != MixKernel::kPlain && !ramp_.Running()) {
    // position_ <= end_ guards the unsigned subtraction after it. Reaching the end exactly is
    // allowed: 72 frames of step 3 from 1000 finish on 1216, and Stepped too would leave the voice
    // there.
    if (!Has(control_, ControlBit::kDecreasing) && increment <= kShuffleIncrementMax && position_ <= end_ &&
        uint64_t{frames} * increment <= std::min(end_ - position_, kPositionMask - position_)) {
      (kernel == MixKernel::kAvx2 ? MixRisingAvx2 : MixRisingSsse3)(memory.Points(), position_, increment, frames,
                                                                    Gains(), mix.LeftSums(), mix.RightSums());
      position_ += static_cast<uint32_t>(frames) * increment;
    } else {
      MixAcross(memory, mix, 0, frames, kernel);
    }
    return;
  }
#endif
  RenderPoints(memory, mix, frames, kernel);
}

void Voice::RenderPoints(const SampleMemory& memory, MixBlock& mix, size_t frames, MixKernel kernel) {
  // Where the voice reads and how loud it is do not depend on each other:
  // the volume over the block first, then the points under it.
  std::array<uint16_t, kMixBlockFrames> volumes;
  // Run fills just the first ramped entries and leaves the ramp at the volume that holds
  // afterwards. It must precede the Gains() used for the rest of the block. frames may not exceed
  // kMixBlockFrames, the size of both arrays.
  const size_t ramped = ramp_.Run(volumes.data(), frames);
  const uint8_t pan = pan_;
  std::array<int16_t, kMixBlockFrames> points;
#if defined(__x86_64__)
  if (kernel != MixKernel::kPlain) {
    // Where the ramp stops the volume holds, and the rest of the block mixes
    // as at one volume.
    FillPoints(memory, points.data(), ramped, kernel);
    for (size_t frame = 0; frame < ramped; ++frame) mix.Add(frame, points[frame], GainsFor(volumes[frame], pan));
    // FillPoints has moved position_ on by ramped frames, which is where MixAcross takes over, so
    // the two cannot change places.
    if (ramped < frames) MixAcross(memory, mix, ramped, frames, kernel);
    return;
  }
#endif
  FillPoints(memory, points.data(), frames, kernel);
  for (size_t frame = 0; frame < ramped; ++frame) mix.Add(frame, points[frame], GainsFor(volumes[frame], pan));
  mix.AddRun(ramped, frames, points.data(), Gains());
}

#if defined(__x86_64__)
// frame and frames are indices into the block, not a start and a length. The gains are fetched
// once, so the ramp must not be running.
void Voice::MixAcross(const SampleMemory& memory, MixBlock& mix, size_t frame, size_t frames, MixKernel kernel) {
  const auto mix_rising = kernel == MixKernel::kAvx2 ? MixRisingAvx2 : MixRisingSsse3;
  const int8_t* bytes = memory.Points();
  const uint32_t increment = frequency_ >> 1;
  const PanGains gains = Gains();
  uint32_t position = position_;
  // Each pass plays at least one frame, even when run is 0, so the loop ends. Direction and run
  // are worked out anew because Stepped may have turned or stopped the voice.
  while (frame < frames && Moving()) {
    const size_t run = StepsInside(position, frames - frame);
    if (!Has(control_, ControlBit::kDecreasing) && increment <= kShuffleIncrementMax) {
      mix_rising(bytes, position, increment, run, gains, mix.LeftSums() + frame, mix.RightSums() + frame);
      frame += run;
      position += static_cast<uint32_t>(run) * increment;
    } else {
      // Adding 0u - increment steps down by unsigned wraparound: for 300 it is 0xFFFFFED4, which
      // takes 1000 to 700.
      const uint32_t step = Has(control_, ControlBit::kDecreasing) ? 0u - increment : increment;
      for (const size_t end = frame + run; frame < end; ++frame, position += step)
        mix.Add(frame, PointAt(bytes, position), gains);
    }
    // This frame sounds at the last position inside the bounds; the step after it is the one that
    // crosses.
    if (frame < frames) {
      mix.Add(frame++, PointAt(bytes, position), gains);
      position = Stepped(position);
    }
  }
  position_ = position;
  // Stopped, it holds the point it stands on.
  const int32_t point = PointAt(bytes, position);
  for (; frame < frames; ++frame) mix.Add(frame, point, gains);
}
#endif

size_t Voice::StepsInside(uint32_t position, size_t frames) const {
  const uint32_t increment = frequency_ >> 1;
  const bool down = Has(control_, ControlBit::kDecreasing);
  // A position already beyond its bound, as after a rollover, has no room, so the callers take
  // such frames singly through Stepped.
  const uint32_t room = down ? (position >= start_ ? position - start_ : 0) : (position <= end_ ? end_ - position : 0);
  const uint32_t to_wrap = down ? position : kPositionMask - position;
  // Usually all of them fit, which a multiply shows without a divide.
  const uint32_t limit = std::min(room, to_wrap);
  // From 1000 to an end of 1216 with a step of 100, 64 frames do not fit and 216 / 100 gives 2:
  // the steps to 1100 and 1200. An increment of 0 always passes the multiply test, so the division
  // never sees it.
  return uint64_t{frames} * increment <= limit ? frames : std::min<size_t>(limit / increment, frames);
}

void Voice::FillPoints(const SampleMemory& memory, int16_t* points, size_t frames, [[maybe_unused]] MixKernel kernel) {
  // The frames up to the next boundary run without checks, with the position
  // in a local; the step that crosses goes through Stepped.
  const int8_t* bytes = memory.Points();
  const uint32_t increment = frequency_ >> 1;
  uint32_t position = position_;
  size_t frame = 0;
  while (frame < frames && Moving()) {
    const bool down = Has(control_, ControlBit::kDecreasing);
    // Steps that stay within bounds, then the one that crosses.
    const size_t run = StepsInside(position, frames - frame);
    const uint32_t step = down ? 0u - increment : increment;
    size_t i = 0;
#if defined(__x86_64__)
    // Falling or faster voices take the scalar loop below. Both vector kernels share the SSSE3
    // code here, and i = run then skips that loop.
    if (kernel != MixKernel::kPlain && !down && increment <= kShuffleIncrementMax) {
      RisingPointsSsse3(bytes, position, increment, points + frame, run);
      i = run;
      frame += run;
      position += static_cast<uint32_t>(run) * increment;
    }
#endif
    for (; i < run; ++i, ++frame) {
      points[frame] = static_cast<int16_t>(PointAt(bytes, position));
      position += step;
    }
    if (frame < frames) {
      points[frame++] = static_cast<int16_t>(PointAt(bytes, position));
      position = Stepped(position);
    }
  }
  // Stored only now, as the loop works on the local copy. If the voice never moved, this changes
  // nothing and the fill below repeats its one point over the whole stretch.
  position_ = position;
  // Stopped, it holds the point it stands on.
  std::fill(points + frame, points + frames, static_cast<int16_t>(PointAt(bytes, position)));
}

}  // namespace mireldan::gf1
