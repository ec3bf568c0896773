#pragma once
// A per-tick record of what the player plays: where the song stands and each
// channel's sample, period, frequency value and volume, taken right after a
// tick has run; its tab-separated text; and the end of one pass of the song.
#include <array>
#include <cstddef>
#include <cstdint>

#include "player/player_state.h"

namespace mireldan {

struct TraceChannel {
  uint16_t sample, period, frequency, volume;
};

struct TraceLine {
  uint16_t order;  // song position of the playing pattern, from 0
  uint16_t pattern;
  uint16_t row;
  uint16_t tick;  // 0 on the row tick
  uint16_t speed;
  uint16_t tick_rate_tenths;
  uint16_t channel_count;
  std::array<TraceChannel, kMaxChannels> channels;
  bool looping;  // a pattern loop runs: its rows come again, the song goes on
};

// The tick rate that a TempoIncrement stands for.
uint16_t TicksPerSecond(uint32_t tempo_increment);
// The player's tick rate in tenths of a tick a second: exact in the tracker
// replay (2 x tempo / 5), the seed replay's whole rate otherwise.
uint16_t TickRateTenths(const PlayerState& state);
TraceLine TakeTraceLine(const PlayerState& state);

// Enough for the header and for any line of 32 channels, with the line end:
// four numbers of up to 5 digits a channel, each after a tab.
inline constexpr size_t kTraceTextMax = 64 + kMaxChannels * 4 * 6;
// Both write a whole line ending in '\n' and return its length.
size_t FormatTraceHeader(uint16_t channel_count, char* out);
size_t FormatTraceLine(const TraceLine& line, char* out);

// One pass of a song: it ends at the row tick that reads a row (order
// position and row) played before.
class SongPass {
 public:
  // Fed every tick; false once the pass has ended.
  bool Continues(const TraceLine& line);

 private:
  std::array<uint64_t, kOrderEntries> played_{};  // a bit per row
  bool ended_ = false;
};

}  // namespace mireldan
