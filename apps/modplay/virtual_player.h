#pragma once
// The module player on a PC in virtual time, the card's output rendered as it
// would be heard, and the per-tick trace of one pass of a song.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "platform/bus/port_bus.h"
#include "platform/time/virtual_clock.h"
#include "platform/gf1/card.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/in_memory_files.h"
#include "platform/pc/card_audio.h"
#include "platform/pc/timer_driver.h"
#include "player/front_end.h"
#include "player/trace.h"

namespace mireldan {

class VirtualPlayer {
 public:
  // sink: the card's frames as it renders them, at its own rate.
  explicit VirtualPlayer(CardAudio::Sink sink = {});
  // The player's ticks alone, the card not rendered at all: the player never
  // reads back what rendering changes, so its ticks are the same, at a
  // fraction of the cost. The card's own state (a voice that has reached its
  // end) stands still.
  static std::unique_ptr<VirtualPlayer> Unheard();

  // False when the player refuses the module.
  bool Load(std::vector<uint8_t> module);
  // Called right after each tick; returns false to stop.
  using TickObserver = std::function<bool(const PlayerState& state)>;
  // Starts the music and runs timer periods until the observer says stop or
  // `max_periods` have run.
  void Play(const TickObserver& on_tick, uint64_t max_periods);

  PlayerState& State() { return player_.State(); }
  const gf1::Card& Card() const { return card_; }

 private:
  VirtualPlayer(CardAudio::Sink sink, bool rendered);

  VirtualClock clock_;
  PortBus bus_;
  gf1::Card card_;
  CardAudio audio_;
  PcTimer pc_;
  InMemoryFiles files_;
  HostMemoryBlocks memory_;
  HostEnvironment environment_;
  Player player_{{bus_, files_, memory_, environment_, pc_.interrupts, pc_.interrupts}};
};

struct SongTrace {
  uint16_t channel_count = 0;
  std::vector<TraceLine> lines;   // from the first tick
  std::vector<uint32_t> periods;  // the timer period in which each line's tick ran, from 1
  uint32_t end_period = 0;        // the period of the tick that came back to a played row
  bool complete = false;          // the pass ended before the limit
};

// One pass of the song, or as much of it as `max_periods` timer periods hold.
SongTrace TraceSong(VirtualPlayer& player, uint64_t max_periods);
void WriteTrace(const SongTrace& trace, std::FILE* out);

// The player's timer period in seconds.
inline constexpr double kPeriodSeconds = 1193.0 / 1193182.0;

}  // namespace mireldan
