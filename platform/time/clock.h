#pragma once
// Time on the host machine, in picoseconds since the machine started. Devices
// compute their event times from exact ratios against this count, so nothing
// drifts: the virtual clock jumps there, the real-time clock sleeps there.
#include <cstdint>

namespace mireldan {

using Picoseconds = uint64_t;
__extension__ using Uint128 = unsigned __int128;  // for exact products of counts and rates
inline constexpr Picoseconds kPicosecondsPerSecond = 1'000'000'000'000;

class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual Picoseconds Now() = 0;
  // Returns once Now() >= when; everything due before it has happened.
  virtual void WaitUntil(Picoseconds when) = 0;
};

// when = count * numerator * 10^12 / denominator, rounded down, without overflow.
constexpr Picoseconds ScaleToPicoseconds(uint64_t count, uint64_t numerator, uint64_t denominator) {
  return static_cast<Picoseconds>(static_cast<Uint128>(count) * numerator * kPicosecondsPerSecond / denominator);
}

}  // namespace mireldan
