/*
 * Turns the player's state into tab-separated text and tells when a song starts to repeat itself.
 * A snapshot is copied out of the state first; formatting and the repeat check then work on that
 * copy alone. The formatters write straight into the caller's buffer and return a length, with no
 * bounds check and no terminating zero, so the buffer must hold the widest line.
 */
#include "player/trace.h"

namespace mireldan {
namespace {

// Digits come out lowest first and are copied back reversed; five hold 65535, and the do loop
// gives zero its one digit.
char* PutNumber(char* out, uint16_t value) {
  char digits[5];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* PutText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

char* PutField(char* out, const char* name, int channel) {
  *out++ = '\t';
  out = PutText(out, name);
  return PutNumber(out, static_cast<uint16_t>(channel));
}

}  // namespace

// Rounding up undoes the floor: 50 ticks give increment 214748364, which plain truncation would
// turn back into 49.
uint16_t TicksPerSecond(uint32_t tempo_increment) {
  // The increment is floor(rate x 2^32 / 1000); the smallest rate giving it.
  return static_cast<uint16_t>((uint64_t{tempo_increment} * 1000 + 0xFFFFFFFFu) >> 32);
}

uint16_t TickRateTenths(const PlayerState& state) {
  // A tick lasts 2.5 / tempo seconds, so tempo 125 gives 500 tenths.
  if (state.Replay == ReplayMode::kTracker) return static_cast<uint16_t>(state.Tempo * 4);
  return static_cast<uint16_t>(TicksPerSecond(state.TempoIncrement) * 10);
}

TraceLine TakeTraceLine(const PlayerState& state) {
  TraceLine line{};
  line.order = static_cast<uint16_t>(state.OrderNumber - 1);
  line.pattern = state.OrderTable[line.order % kOrderEntries];
  line.row = state.CurrentRow;
  // The countdown equals Speed at a row tick, giving 0; a held row adds Speed for each repeat, so
  // its ticks count on.
  line.tick = static_cast<uint16_t>(state.Speed - state.TickCountdown + state.HeldTicks);
  line.speed = state.Speed;
  line.tick_rate_tenths = TickRateTenths(state);
  line.channel_count = state.ChannelCount;
  for (int i = 0; i < state.ChannelCount && i < kMaxChannels; ++i) {
    const ChannelRecord& c = state.Channels[i];
    line.channels[i] = {c.SampleNumber, c.Period, c.Frequency, c.Volume};
    if (state.Tracker[i].LoopCount != 0) line.looping = true;
  }
  return line;
}

size_t FormatTraceHeader(uint16_t channel_count, char* out) {
  char* at = PutText(out, "order\tpattern\trow\ttick\tspeed\ttps");
  // Column order and channel limit must match FormatTraceLine.
  for (int i = 0; i < channel_count && i < kMaxChannels; ++i) {
    at = PutField(at, "s", i);
    at = PutField(at, "p", i);
    at = PutField(at, "f", i);
    at = PutField(at, "v", i);
  }
  *at++ = '\n';
  return static_cast<size_t>(at - out);
}

size_t FormatTraceLine(const TraceLine& line, char* out) {
  char* at = out;
  const uint16_t heading[] = {line.order, line.pattern, line.row, line.tick, line.speed};
  for (uint16_t value : heading) {
    if (at != out) *at++ = '\t';
    at = PutNumber(at, value);
  }
  // Ticks a second, with their tenth where the rate is not whole.
  *at++ = '\t';
  at = PutNumber(at, line.tick_rate_tenths / 10);
  if (line.tick_rate_tenths % 10) {
    *at++ = '.';
    *at++ = static_cast<char>('0' + line.tick_rate_tenths % 10);
  }
  for (int i = 0; i < line.channel_count && i < kMaxChannels; ++i) {
    const TraceChannel& c = line.channels[i];
    for (uint16_t value : {c.sample, c.period, c.frequency, c.volume}) {
      *at++ = '\t';
      at = PutNumber(at, value);
    }
  }
  *at++ = '\n';
  return static_cast<size_t>(at - out);
}

bool SongPass::Continues(const TraceLine& line) {
  if (!ended_ && line.tick == 0 && !line.looping) {
    // One bit for each row of an order entry; a row met again outside a pattern loop ends the pass
    // for good.
    const uint64_t bit = uint64_t{1} << (line.row % kRowsPerPattern);
    uint64_t& rows = played_[line.order % kOrderEntries];
    ended_ = (rows & bit) != 0;
    rows |= bit;
  }
  return !ended_;
}

}  // namespace mireldan
