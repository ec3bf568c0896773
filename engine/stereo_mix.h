#pragma once
// What the listener's settings do to the card's output: the stereo separation
// (the card's two sides drawn towards their middle) and a gain, in one 2 x 2
// matrix of 14-bit fixed-point factors. At 100 % and 0 dB it is left out, so
// the card's frames pass untouched; at 0 % both sides are the same.
#include <cstddef>
#include <cstdint>

#include "platform/gf1/stereo_frame.h"

namespace mireldan {

// The samples of the frames at full scale: where the card's sum or the mix
// reached past 16 bits and was clipped (never wrapped).
uint64_t CountClipped(const gf1::StereoFrame* frames, size_t count);

class StereoMix {
 public:
  StereoMix(int stereo_percent, double gain_db);
  bool PassesThrough() const { return same_ == kOne && other_ == 0; }
  // Four frames at a time where the factors fit 16 bits (a gain up to about
  // 6 dB), the plain loop for the rest: the same bits either way.
  void Apply(gf1::StereoFrame* frames, size_t count) const;
  // The loop as written, the reference for the fast path.
  void ApplyPlain(gf1::StereoFrame* frames, size_t count) const;

 private:
  static constexpr int kFractionBits = 14;
  static constexpr int kOne = 1 << kFractionBits;
  int same_;   // of a side in itself
  int other_;  // of the other side
};

}  // namespace mireldan
