#pragma once
// Playback timing: the handler that runs once per timer period, counts
// ticks with a tempo accumulator and runs the card phases in the 4th and 5th
// periods after each tick; its installation and removal.
#include <array>
#include <cstdint>

#include "platform/interrupt_lock.h"
#include "platform/ports.h"
#include "platform/timer_vector.h"
#include "player/player_state.h"

namespace mireldan {

// The PC timer's input clock and the divisor the player runs it at.
inline constexpr uint32_t kTimerInputHz = 1193182;
inline constexpr uint16_t kPlayerTimerDivisor = 1193;
inline constexpr uint16_t kBiosPassInterval = 55;  // periods between runs of the replaced handler
inline constexpr uint16_t kDefaultTicksPerSecond = 50;

struct TimerMachine {
  PortIo& ports;
  TimerVector& vector;
  InterruptLock& interrupts;
};

// floor(ticks_per_second x 2^32 / 1000), as two 16-bit long divisions.
constexpr uint32_t TempoIncrementFor(uint16_t ticks_per_second) {
  const uint32_t high = uint32_t{ticks_per_second} * 65536 / 1000;
  const uint32_t remainder = uint32_t{ticks_per_second} * 65536 % 1000;
  return high << 16 | remainder * 65536 / 1000;
}

// The tracker replay's increment for tempo t (32..255): a tick lasts 2.5 / t
// seconds and a period 1193 / 1193182 s, so floor(2^32 x t x 2 x 1193 /
// (5 x 1193182)) per period. The error stays below 2^-32 tick a period: not a
// tick in a thousand hours.
inline constexpr uint16_t kFirstTempo = 32;
inline constexpr std::array<uint32_t, 256> TrackerTempoIncrement = [] {
  std::array<uint32_t, 256> table{};
  for (uint64_t t = kFirstTempo; t < 256; ++t)
    table[t] = static_cast<uint32_t>((t * 2 * kPlayerTimerDivisor << 32) / (5 * uint64_t{kTimerInputHz}));
  return table;
}();
inline constexpr uint8_t kDefaultTempo = 125;

void ResetSongPosition(PlayerState& state);
// `handler` is what the vector is to run: an entry that calls TimerHandler.
void InstallTimerHandler(PlayerState& state, TimerMachine& machine, InterruptVector handler);
void RemoveTimerHandler(PlayerState& state, TimerMachine& machine);
// One timer period.
void TimerHandler(PlayerState& state, TimerMachine& machine);

}  // namespace mireldan
