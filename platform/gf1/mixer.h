#pragma once
// Summing the voices: the pan law, and a block of frames being accumulated
// before it goes out clipped to 16 bits.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/gf1/stereo_frame.h"
#include "platform/gf1/volume.h"

namespace mireldan::gf1 {

// Pan attenuates in the volume's log domain, per side: left V - T[p], right
// V - T[15 - p], clamped at 0. T[p] = round(-128 log2((15 - p) / 15)), which
// keeps the power about constant; 7 and 8 mirror each other and neither is
// the centre.
inline constexpr std::array<uint16_t, 16> kPanAttenuation = {0,   13,  26,  41,  57,  75,  94,  116,
                                                             141, 169, 203, 244, 297, 372, 500, 4095};
inline constexpr uint8_t kPanMask = 0x0F;

struct PanGains {
  Gain left;
  Gain right;
};

constexpr PanGains GainsFor(uint16_t volume, uint8_t pan) {
  auto side = [volume](uint16_t attenuation) { return kGain[volume > attenuation ? volume - attenuation : 0]; };
  return {side(kPanAttenuation[pan]), side(kPanAttenuation[kPanMask - pan])};
}

inline constexpr size_t kMixBlockFrames = 256;

// The voices' inner loops, once in plain C++ and once per vector instruction
// set; all of them give the same bits.
enum class MixKernel { kPlain, kSsse3, kAvx2 };

// The fastest kernel this processor runs.
MixKernel FastestMixKernel();
bool Runs(MixKernel kernel);

// What the voices that neither move nor ramp add to every frame of a block.
struct MixConstant {
  int32_t left = 0;
  int32_t right = 0;
};

// Voices are summed with 8 bits below the output's least significant bit, so
// that quiet voices still add up; the sum is rounded and clipped once. A
// voice at gain 1 playing a full-scale point reaches full scale: the card
// adds no headroom of its own.
class MixBlock {
 public:
  static constexpr int kFractionBits = kGainFractionBits;

  // The sums at 0 and the constant at `held`, the voices that hold still.
  void Clear(size_t frames, MixConstant held = {});
  void Add(size_t frame, int32_t point, PanGains gains) {
    left_[frame] += Scaled(point, gains.left);
    right_[frame] += Scaled(point, gains.right);
  }
  // Frames begin..end at one volume: the loop the compiler can widen.
  void AddRun(size_t begin, size_t end, const int16_t* points, PanGains gains);
  // A voice that neither moves nor ramps adds the same to every frame.
  void AddToAll(MixConstant held) {
    constant_.left += held.left;
    constant_.right += held.right;
  }
  // The sums themselves, for a voice that adds its points in vectors; each
  // holds kMixBlockFrames, a multiple of 8, and room for 8 more, so that the
  // last eight of a run that starts anywhere in the block stay inside.
  int32_t* LeftSums() { return left_.data(); }
  int32_t* RightSums() { return right_.data(); }
  // Silence when the output is off; the voices have moved on all the same.
  void Emit(StereoFrame* out, size_t frames, bool audible, MixKernel kernel) const;

 private:
  static constexpr size_t kSumsRoom = kMixBlockFrames + 8;

  std::array<int32_t, kSumsRoom> left_{};
  std::array<int32_t, kSumsRoom> right_{};
  MixConstant constant_;
};

}  // namespace mireldan::gf1
