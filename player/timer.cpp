#include "player/timer.h"

#include "player/rows.h"
#include "player/voice_update.h"

namespace mireldan {
namespace {

constexpr uint16_t kTimerControlPort = 0x43;
constexpr uint16_t kTimerChannel0Port = 0x40;
// Channel 0, low byte then high byte, mode 3 (square wave), binary.
constexpr uint8_t kChannel0SquareWave = 0x36;
constexpr uint16_t kInterruptControllerPort = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

void SetTimerDivisor(PortIo& ports, uint16_t divisor) {
  ports.Out8(kTimerControlPort, kChannel0SquareWave);
  ports.Out8(kTimerChannel0Port, static_cast<uint8_t>(divisor));
  ports.Out8(kTimerChannel0Port, static_cast<uint8_t>(divisor >> 8));
}

// The tick just due came a part of a period ago, at the old rate: the
// accumulator's remainder is rescaled so that the next tick falls at the new
// rate from there. Two 32-bit steps keep it exact to a unit.
void TakePendingTempo(PlayerState& state) {
  const uint32_t rest = state.TempoAccumulator;
  const uint8_t tempo = state.PendingTempo;
  state.TempoAccumulator = rest / state.Tempo * tempo + rest % state.Tempo * tempo / state.Tempo;
  state.Tempo = tempo;
  state.TempoIncrement = TrackerTempoIncrement[tempo];
  state.PendingTempo = 0;
}

void RunTick(PlayerState& state) {
  state.SubTickPhase = 0;
  if (state.PendingTempo != 0) TakePendingTempo(state);
  if (--state.TickCountdown == 0) {
    state.TickCountdown = state.Speed;
    if (state.RowRepeats != 0) {
      HoldRow(state);
    } else {
      ProcessRow(state);
    }
  } else {
    ProcessOtherTick(state);
  }
}

}  // namespace

void ResetSongPosition(PlayerState& state) {
  state.RowIndex = kRowsPerPattern;  // the first row tick loads a pattern
  state.OrderIndex = 0;
  state.Speed = 6;
  state.TickCountdown = 1;
  state.RowRepeats = 0;
  state.HeldTicks = 0;
  state.LoopJump = 0;
  state.JumpPending = 0;
}

void InstallTimerHandler(PlayerState& state, TimerMachine& machine, InterruptVector handler) {
  machine.interrupts.DisableInterrupts();
  state.BiosCountdown = kBiosPassInterval;
  for (int i = 0; i < state.ChannelCount; ++i) {
    state.Channels[i].Frequency = 0;
    state.Channels[i].Volume = 0;
  }
  state.SavedTimerVector = machine.vector.ReadTimerVector();
  machine.vector.SetTimerVector(handler);
  SetTimerDivisor(machine.ports, kPlayerTimerDivisor);
  state.Tempo = kDefaultTempo;
  state.TempoIncrement = state.Replay == ReplayMode::kTracker ? TrackerTempoIncrement[kDefaultTempo]
                                                              : TempoIncrementFor(kDefaultTicksPerSecond);
  // The tracker replay's first tick comes with the first period, as the
  // trackers start a song at once; the seed one waits a tick's time.
  state.TempoAccumulator = state.Replay == ReplayMode::kTracker ? 0u - state.TempoIncrement : 0u;
  state.PendingTempo = 0;
  state.SubTickPhase = 20;  // no phase runs before the first tick
  state.InterruptCount = 0;
  machine.interrupts.EnableInterrupts();
}

void RemoveTimerHandler(PlayerState& state, TimerMachine& machine) {
  machine.interrupts.DisableInterrupts();
  SetTimerDivisor(machine.ports, 0);  // 65536: the system's own rate
  machine.vector.SetTimerVector(state.SavedTimerVector);
  machine.interrupts.EnableInterrupts();
  // The voices are stopped only after the old vector is back, when no new tick or phase can
  // restart them.
  CardIo card(machine.ports, state.CardPort);
  for (int voice = state.ChannelCount - 1; voice >= 0; --voice) {
    card.SelectVoice(static_cast<uint8_t>(voice));
    card.WriteRegister8(CardRegister::kVoiceControl, kVoiceStop);
    card.WriteRegister8(CardRegister::kVolumeRampControl, kRampStop);
  }
}

void TimerHandler(PlayerState& state, TimerMachine& machine) {
  machine.ports.Out8(kInterruptControllerPort, kEndOfInterrupt);
  machine.interrupts.EnableInterrupts();
  ++state.InterruptCount;
  ++state.SubTickPhase;
  const uint32_t before = state.TempoAccumulator;
  state.TempoAccumulator += state.TempoIncrement;
  if (state.TempoAccumulator < before) {
    RunTick(state);
  } else if (state.SubTickPhase == 4) {
    CardIo card(machine.ports, state.CardPort);
    RunPhase4(state, card);
  } else if (state.SubTickPhase == 5) {
    CardIo card(machine.ports, state.CardPort);
    RunPhase5(state, card);
  } else if (state.SwapsWaiting != 0) {
    CardIo card(machine.ports, state.CardPort);
    FollowSwaps(state, card);
  }
  if (--state.BiosCountdown == 0) {
    state.BiosCountdown = kBiosPassInterval;
    machine.vector.PassOn(state.SavedTimerVector);
  }
}

}  // namespace mireldan
