/*
 * Plays a module on an emulated PC and card by moving a virtual clock from one timer period's end
 * to the next. Load comes first, as TraceSong reads the channel count before it starts the music.
 * Play shows the player's state to an observer after each tick, and TraceSong's observer turns it
 * into trace lines until the song repeats.
 */
#include "apps/modplay/virtual_player.h"

#include <string>

namespace mireldan {
namespace {

constexpr char kModuleName[] = "song.mod";

}  // namespace

VirtualPlayer::VirtualPlayer(CardAudio::Sink sink) : VirtualPlayer(std::move(sink), true) {}

std::unique_ptr<VirtualPlayer> VirtualPlayer::Unheard() {
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<VirtualPlayer>(new VirtualPlayer({}, false));
}

VirtualPlayer::VirtualPlayer(CardAudio::Sink sink, bool rendered)
    : audio_(card_, std::move(sink)), pc_(clock_, bus_, rendered ? &audio_ : nullptr) {
  environment_.Set("ULTRASND", std::nullopt);  // the card at its usual port
  card_.Attach(bus_);
  audio_.Defer(bus_);
  clock_.Add(pc_.driver);
  player_.InitPlayer();
  player_.ResetCard();
}

bool VirtualPlayer::Load(std::vector<uint8_t> module) {
  files_.Add(kModuleName, std::move(module));
  // The length leaves out the terminating zero: 8 for song.mod.
  player_.LoadModule(kModuleName, sizeof kModuleName - 1);
  return player_.ModuleLoaded() != 0;
}

void VirtualPlayer::Play(const TickObserver& on_tick, uint64_t max_periods) {
  player_.StartMusic();
  const PlayerState& state = player_.State();
  for (uint64_t n = 0; n < max_periods; ++n) {
    clock_.WaitUntil(pc_.timer.NextPeriodEnd());
    // A tick sets SubTickPhase to 0; the next period raises it again. The
    // observer may look at the card as well.
    if (state.SubTickPhase != 0) continue;
    audio_.Flush();
    if (!on_tick(state)) break;
  }
  // The limit can end the loop between ticks, with periods run since the last flush.
  audio_.Flush();
}

SongTrace TraceSong(VirtualPlayer& player, uint64_t max_periods) {
  SongTrace trace;
  trace.channel_count = player.State().ChannelCount;
  SongPass pass;
  player.Play(
      [&](const PlayerState& state) {
        const TraceLine line = TakeTraceLine(state);
        if (!pass.Continues(line)) {
          // The repeating tick adds no line, only its period. If the limit comes first, end_period
          // stays 0.
          trace.end_period = state.InterruptCount;
          trace.complete = true;
          return false;
        }
        trace.lines.push_back(line);
        trace.periods.push_back(state.InterruptCount);
        return true;
      },
      max_periods);
  return trace;
}

void WriteTrace(const SongTrace& trace, std::FILE* out) {
  char text[kTraceTextMax];
  // Arguments are evaluated before the call, so text is filled by the time fwrite reads it.
  std::fwrite(text, 1, FormatTraceHeader(trace.channel_count, text), out);
  for (const TraceLine& line : trace.lines) std::fwrite(text, 1, FormatTraceLine(line, text), out);
}

}  // namespace mireldan
