#pragma once
// One output sample period of the card: left and right, 16-bit signed, the
// range the card's digital-to-analogue converter takes.
#include <cstdint>

namespace mireldan::gf1 {

struct StereoFrame {
  int16_t left;
  int16_t right;
  bool operator==(const StereoFrame&) const = default;
};

}  // namespace mireldan::gf1
