/*
 * Records a machine's play tick by tick until a row comes round again, and writes the record as
 * text. Lines and periods grow together, so one index serves both. The tick that returns to a
 * played row is in neither list.
 */
#include "engine/song_trace.h"

namespace mireldan {

SongTrace TraceSong(Machine& machine, uint64_t max_periods) {
  SongTrace trace;
  trace.channel_count = machine.State().ChannelCount;
  SongPass pass;
  machine.Play(
      [&](const PlayerState& state) {
        const TraceLine line = TakeTraceLine(state);
        if (!pass.Continues(line)) {
          trace.end_period = state.InterruptCount;
          trace.complete = true;
          return false;
        }
        trace.lines.push_back(line);
        trace.periods.push_back(state.InterruptCount);
        return true;
      },
      max_periods);
  // When the limit stopped the play, end_period is still 0 and complete still false.
  return trace;
}

void WriteTrace(const SongTrace& trace, std::FILE* out) {
  char text[kTraceTextMax];
  std::fwrite(text, 1, FormatTraceHeader(trace.channel_count, text), out);
  for (const TraceLine& line : trace.lines) std::fwrite(text, 1, FormatTraceLine(line, text), out);
}

}  // namespace mireldan
