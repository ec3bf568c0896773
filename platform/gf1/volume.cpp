/*
 * Moves a 12-bit volume towards one of its two bounds and decides what happens there: halt, wrap
 * to the other bound or turn round. Run drives it frame by frame through Tick, which may halt the
 * ramp and so end the run early. Tick itself does not test for a halted ramp.
 */
#include "platform/gf1/volume.h"

namespace mireldan::gf1 {
namespace {

// Rate bits 7..6: a step every 1, 8, 64 or 512 frames.
constexpr std::array<uint16_t, 4> kFramesPerStep = {1, 8, 64, 512};
constexpr uint8_t kStepMask = 0x3F;

}  // namespace

void VolumeRamp::SetControl(uint8_t control) {
  control_ = control & ~Bits(ControlBit::kIrqPending);
  if (Has(control_, ControlBit::kStop)) control_ |= Bits(ControlBit::kStopped);
}

void VolumeRamp::Tick() {
  // A count already past a newly shortened interval steps at once: 100 frames in, a change from
  // 512 to 8 frames steps on the next tick.
  if (++frames_since_step_ < kFramesPerStep[rate_ >> 6]) return;
  frames_since_step_ = 0;

  const int32_t low = start_ << 4;
  const int32_t high = end_ << 4;
  const int32_t step = rate_ & kStepMask;
  const bool loop = Has(control_, ControlBit::kLoop);
  const bool bounce = loop && Has(control_, ControlBit::kBidirectional);
  int32_t volume = volume_;
  if (Has(control_, ControlBit::kDecreasing)) {
    volume -= step;
    if (volume <= low) {
      const int32_t overshoot = low - volume;
      if (bounce) {
        control_ ^= Bits(ControlBit::kDecreasing);
        volume = low + overshoot;
      } else if (loop) {
        volume = high - overshoot;
      } else {
        volume = low;
        control_ |= Bits(ControlBit::kStopped);
      }
    }
  } else {
    volume += step;
    if (volume >= high) {
      // With bounds 256 and 512, a step of 10 takes 505 to 515, 3 over: bouncing gives 509,
      // looping 259, otherwise it halts at 512.
      const int32_t overshoot = volume - high;
      if (bounce) {
        control_ ^= Bits(ControlBit::kDecreasing);
        volume = high - overshoot;
      } else if (loop) {
        volume = low + overshoot;
      } else {
        volume = high;
        control_ |= Bits(ControlBit::kStopped);
      }
    }
  }
  volume_ = static_cast<uint16_t>(volume) & kVolumeMask;
}

size_t VolumeRamp::Run(uint16_t* volumes, size_t frames) {
  size_t frame = 0;
  for (; frame < frames && Running(); ++frame) {
    volumes[frame] = volume_;
    Tick();
  }
  return frame;
}

}  // namespace mireldan::gf1
