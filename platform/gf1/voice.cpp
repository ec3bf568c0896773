#include "platform/gf1/voice.h"

#include <algorithm>

namespace mireldan::gf1 {
namespace {

constexpr uint32_t kHighMask = 0x1FFF;
// Loop start and end keep a 4-bit fraction (low register bits 8..5).
constexpr uint32_t kBoundLowMask = 0xFFE0;

uint32_t WithHigh(uint32_t position, uint16_t high) { return (position & 0xFFFF) | (high & kHighMask) << 16; }
uint32_t WithLow(uint32_t position, uint16_t low) { return (position & ~uint32_t{0xFFFF}) | low; }
uint16_t HighOf(uint32_t position) { return static_cast<uint16_t>(position >> 16); }
uint16_t LowOf(uint32_t position) { return static_cast<uint16_t>(position); }
uint8_t Byte(uint16_t value) { return static_cast<uint8_t>(value); }

}  // namespace

void Voice::Write(Register reg, uint16_t value) {
  switch (reg) {
    case Register::kVoiceControl:
      // A stop request halts the voice at once.
      control_ = Byte(value) & ~Bits(ControlBit::kIrqPending);
      if (Has(control_, ControlBit::kStop)) control_ |= Bits(ControlBit::kStopped);
      break;
    case Register::kFrequencyControl:
      frequency_ = value;
      break;
    case Register::kLoopStartHigh:
      start_ = WithHigh(start_, value);
      break;
    case Register::kLoopStartLow:
      start_ = WithLow(start_, value & kBoundLowMask);
      break;
    case Register::kEndHigh:
      end_ = WithHigh(end_, value);
      break;
    case Register::kEndLow:
      end_ = WithLow(end_, value & kBoundLowMask);
      break;
    case Register::kRampRate:
      ramp_.SetRate(Byte(value));
      break;
    case Register::kRampStart:
      ramp_.SetStart(Byte(value));
      break;
    case Register::kRampEnd:
      ramp_.SetEnd(Byte(value));
      break;
    case Register::kCurrentVolume:
      ramp_.SetVolume(value >> 4);
      break;
    case Register::kPositionHigh:
      position_ = WithHigh(position_, value);
      break;
    case Register::kPositionLow:
      position_ = WithLow(position_, value);
      break;
    case Register::kPan:
      pan_ = Byte(value) & kPanMask;
      break;
    case Register::kRampControl:
      ramp_.SetControl(Byte(value));
      break;
    default:
      break;
  }
}

uint16_t Voice::Read(Register reg) const {
  switch (reg) {
    case Register::kVoiceControl:
      return control_;
    case Register::kFrequencyControl:
      return frequency_;
    case Register::kLoopStartHigh:
      return HighOf(start_);
    case Register::kLoopStartLow:
      return LowOf(start_);
    case Register::kEndHigh:
      return HighOf(end_);
    case Register::kEndLow:
      return LowOf(end_);
    case Register::kRampRate:
      return ramp_.Rate();
    case Register::kRampStart:
      return ramp_.Start();
    case Register::kRampEnd:
      return ramp_.End();
    case Register::kCurrentVolume:
      return static_cast<uint16_t>(ramp_.Volume() << 4);
    case Register::kPositionHigh:
      return HighOf(position_);
    case Register::kPositionLow:
      return LowOf(position_);
    case Register::kPan:
      return pan_;
    case Register::kRampControl:
      return ramp_.Control();
    default:
      return 0;
  }
}

int32_t Voice::PointAt(const int8_t* bytes, uint32_t position) {
  const uint32_t address = position >> kFractionBits;
  const int32_t fraction = static_cast<int32_t>(position & ((1u << kFractionBits) - 1));
  const int32_t here = bytes[address];
  const int32_t next = bytes[address + 1];
  return (here * 512 + (next - here) * fraction) >> 1;
}

uint32_t Voice::Stepped(uint32_t position) {
  // Frequency control bits 15..1 are the step in 1/512 points; bit 0 is lost.
  const uint32_t increment = frequency_ >> 1;
  if (Has(control_, ControlBit::kDecreasing)) {
    position = (position - increment) & kPositionMask;
    return position < start_ ? PassStart(start_ - position) : position;
  }
  position = (position + increment) & kPositionMask;
  return position > end_ ? PassEnd(position - end_) : position;
}

uint32_t Voice::PassEnd(uint32_t overshoot) {
  if (Has(control_, ControlBit::kLoop)) {
    if (!Has(control_, ControlBit::kBidirectional)) return (start_ + overshoot) & kPositionMask;
    control_ ^= Bits(ControlBit::kDecreasing);
    return (end_ - overshoot) & kPositionMask;
  }
  if (Has(ramp_.Control(), ControlBit::kRollover)) return (end_ + overshoot) & kPositionMask;
  control_ |= Bits(ControlBit::kStopped);
  return end_;
}

uint32_t Voice::PassStart(uint32_t overshoot) {
  if (Has(control_, ControlBit::kLoop)) {
    if (!Has(control_, ControlBit::kBidirectional)) return (end_ - overshoot) & kPositionMask;
    control_ ^= Bits(ControlBit::kDecreasing);
    return (start_ + overshoot) & kPositionMask;
  }
  if (Has(ramp_.Control(), ControlBit::kRollover)) return (start_ - overshoot) & kPositionMask;
  control_ |= Bits(ControlBit::kStopped);
  return start_;
}

void Voice::Render(const SampleMemory& memory, MixBlock& mix, size_t frames) {
  if (!Moving() && !ramp_.Running()) {
    mix.AddToAll(Point(memory), GainsFor(ramp_.Volume(), pan_));
    return;
  }
  // Where the voice reads and how loud it is do not depend on each other:
  // first the points, then the volume over them.
  std::array<int16_t, kMixBlockFrames> points;
  FillPoints(memory, points.data(), frames);
  std::array<uint16_t, kMixBlockFrames> volumes;
  const size_t ramped = ramp_.Run(volumes.data(), frames);
  const uint8_t pan = pan_;
  for (size_t frame = 0; frame < ramped; ++frame) mix.Add(frame, points[frame], GainsFor(volumes[frame], pan));
  mix.AddRun(ramped, frames, points.data(), GainsFor(ramp_.Volume(), pan));
}

void Voice::FillPoints(const SampleMemory& memory, int16_t* points, size_t frames) {
  // The frames up to the next boundary run without checks, with the position
  // in a local; the step that crosses goes through Stepped.
  const int8_t* bytes = memory.Points();
  const uint32_t increment = frequency_ >> 1;
  uint32_t position = position_;
  size_t frame = 0;
  while (frame < frames && Moving()) {
    const bool down = Has(control_, ControlBit::kDecreasing);
    // Steps that stay within bounds (the memory wrap included), then the one that crosses.
    const uint32_t room =
        down ? (position >= start_ ? position - start_ : 0) : (position <= end_ ? end_ - position : 0);
    const uint32_t to_wrap = down ? position : kPositionMask - position;
    const uint64_t inside = increment == 0 ? frames : std::min(room, to_wrap) / increment;
    const size_t run = static_cast<size_t>(std::min<uint64_t>(inside, frames - frame));
    const uint32_t step = down ? 0u - increment : increment;
    for (size_t i = 0; i < run; ++i, ++frame) {
      points[frame] = static_cast<int16_t>(PointAt(bytes, position));
      position += step;
    }
    if (frame < frames) {
      points[frame++] = static_cast<int16_t>(PointAt(bytes, position));
      position = Stepped(position);
    }
  }
  position_ = position;
  // Stopped, it holds the point it stands on.
  std::fill(points + frame, points + frames, static_cast<int16_t>(PointAt(bytes, position)));
}

}  // namespace mireldan::gf1
