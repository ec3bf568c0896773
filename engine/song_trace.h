#pragma once
// The per-tick trace of one pass of a song, played in virtual time.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/machine.h"
#include "player/trace.h"

namespace mireldan {

struct SongTrace {
  uint16_t channel_count = 0;
  std::vector<TraceLine> lines;   // from the first tick
  std::vector<uint32_t> periods;  // the timer period in which each line's tick ran, from 1
  uint32_t end_period = 0;        // the period of the tick that came back to a played row
  bool complete = false;          // the pass ended before the limit
};

// One pass of the song, or as much of it as `max_periods` timer periods hold.
SongTrace TraceSong(Machine& machine, uint64_t max_periods);
void WriteTrace(const SongTrace& trace, std::FILE* out);

}  // namespace mireldan
