/*
 * Carries the host's calls to the module loader, the timer handler and the sound card, with state_
 * as the record they all share. InitPlayer settles the card port first, since each CardIo built
 * here is aimed by it. A module must then load before StartMusic installs the handler, which works
 * on state_ until StopMusic takes it out and releases the module. Seeks, volume changes and the
 * holding of voices run with interrupts off, so no tick sees them half done.
 */
#include "player/front_end.h"

#include <algorithm>
#include <cstring>

#include "player/card_io.h"
#include "player/card_reset.h"
#include "player/loader.h"
#include "player/timer.h"
#include "player/trace.h"

namespace mireldan {
namespace {

// The card's jumpers offer 0x210 to 0x260; any other digit would aim the
// card's writes at another device's ports.
constexpr uint8_t kLowestBaseDigit = 1, kHighestBaseDigit = 6;

}  // namespace

// Returns otherwise unless the variable has at least four characters, a comma in fourth place and
// a middle digit from 1 to 6.
uint16_t UltrasndCardPort(Environment& environment, uint16_t otherwise) {
  // "220,1,1,5,5": base port, DMA channels, interrupts. Only the base's
  // middle digit matters.
  char value[kEnvironmentValueMax];
  const uint8_t length = environment.Lookup("ULTRASND", value);
  if (length < 4 || value[3] != ',') return otherwise;
  // A character below '0' wraps to a large unsigned value, so the upper bound turns it away too.
  // For "240,..." the digit is 4 and the port 0x200 + 64 = 0x240.
  const uint8_t digit = static_cast<uint8_t>(value[1] - '0');
  if (digit < kLowestBaseDigit || digit > kHighestBaseDigit) return otherwise;
  return static_cast<uint16_t>(0x200 + 16 * digit);
}

// PlayerInfo_ holds pointers into state_, not copies, so a host writing through it changes what
// the player itself reads. The pointers hold only while this Player stays where it is.
void Player::InitPlayer() {
  PlayerInfo_ = {
      &state_.CardPort,
      &state_.LoadStatus,
      &state_.VolumeScale,
      &state_.InterruptCount,
      &state_.ModuleCardTop,
      &state_.EffectCardTop,
      state_.Channels.data(),
      VolumeTable.data(),
      state_.Samples.Address.data(),
      state_.Samples.Length.data(),
      state_.Samples.Volume.data(),
      state_.Samples.LoopStart.data(),
      state_.Samples.LoopLength.data(),
      state_.EffectSamples.Address.data(),
      state_.EffectSamples.Length.data(),
      state_.EffectSamples.Volume.data(),
      state_.EffectSamples.LoopStart.data(),
      state_.EffectSamples.LoopLength.data(),
  };
  *PlayerInfo_.CardPort = UltrasndCardPort(machine_.environment, *PlayerInfo_.CardPort);
}

void Player::ResetCard() {
  // The handler must be out before the card is reset under it. StopMusic also releases the module,
  // so music needs a new LoadModule afterwards.
  if (MusicPlaying_) StopMusic();
  CardIo card(machine_.ports, state_.CardPort);
  ResetAndInitialiseCard(card, machine_.interrupts, state_.Frequencies);
  state_.MusicVoices = kPlainMusicVoices;
  state_.ActiveVoices = kActiveCardVoices;
  // Writes the remembered value again, so a setting chosen earlier outlasts the reset.
  SetMixControl(MixControl_);
}

// The name is counted, not terminated. The module loaded before is released whatever comes of the
// new one, so a failed load leaves nothing to play.
void Player::LoadModule(const char* name, uint8_t length) {
  char file_name[256];
  std::memcpy(file_name, name, length);
  StopMusic();
  ModuleLoaded_ = 0;
  if (length == 255) {
    // No room for the terminator: nothing is opened, and no earlier success stays.
    state_.LoadStatus = kFileDidNotOpen;
    return;
  }
  file_name[length] = 0;
  CardIo card(machine_.ports, state_.CardPort);
  LoaderMachine loader{machine_.files, machine_.memory, card};
  if (LoadModuleFile(state_, loader, file_name) == kLoaded) ModuleLoaded_ = 1;
}

void Player::StartMusic() {
  // A second call while music plays does nothing, so the handler is never installed over itself.
  if (!ModuleLoaded_ || MusicPlaying_) return;
  TimerMachine timer{machine_.ports, machine_.timer_vector, machine_.interrupts};
  // The handler gets this as its argument, so the Player must neither move nor go away before
  // StopMusic.
  InstallTimerHandler(state_, timer, {&Player::TimerEntry, this});
  MusicPlaying_ = 1;
}

// The handler goes before the module's memory does, or a tick could still read released data. With
// nothing playing or loaded, only the flags are cleared.
void Player::StopMusic() {
  if (MusicPlaying_) {
    TimerMachine timer{machine_.ports, machine_.timer_vector, machine_.interrupts};
    RemoveTimerHandler(state_, timer);
  }
  if (ModuleLoaded_) ReleaseModule(state_, machine_.memory);
  ModuleLoaded_ = 0;
  MusicPlaying_ = 0;
}

void Player::SetMixControl(uint16_t value) {
  MixControl_ = value;
  CardIo card(machine_.ports, state_.CardPort);
  card.WriteMixControl(static_cast<uint8_t>(value));
}

// Static, so that it fits a plain callback; player is the pointer StartMusic handed over. The
// TimerMachine is built anew each tick because StartMusic's own was a local.
void Player::TimerEntry(void* player) {
  Player& self = *static_cast<Player*>(player);
  TimerMachine timer{self.machine_.ports, self.machine_.timer_vector, self.machine_.interrupts};
  TimerHandler(self.state_, timer);
}

void Player::SetChannelVolume(uint8_t channel, uint8_t volume) {
  if (channel >= kMaxChannels) return;
  machine_.interrupts.DisableInterrupts();
  state_.ChannelVolume[channel] = std::min(volume, kFullChannelVolume);
  machine_.interrupts.EnableInterrupts();
}

void Player::SeekPosition(uint16_t order) {
  if (!ModuleLoaded_ || order >= state_.SongLength) return;
  machine_.interrupts.DisableInterrupts();
  // A row index past the last row together with a countdown of 1 makes the next tick a row tick
  // that moves on to the order set here.
  state_.OrderIndex = order;
  state_.RowIndex = kRowsPerPattern;  // the next row tick loads that position's pattern
  state_.BreakRow = 0;
  state_.TickCountdown = 1;
  // No loop or held row of the position left reaches into the one sought.
  state_.RowRepeats = 0;
  state_.HeldTicks = 0;
  state_.LoopJump = 0;
  state_.JumpPending = 0;
  for (TrackerChannel& channel : state_.Tracker) channel.LoopCount = 0;
  machine_.interrupts.EnableInterrupts();
}

}  // namespace mireldan

namespace mireldan {

void Player::SeekTo(const SongPlace& place) {
  if (!ModuleLoaded_ || place.order >= state_.SongLength) return;
  SeekPosition(place.order);
  machine_.interrupts.DisableInterrupts();
  // SeekPosition has just cleared BreakRow and the loop counts, so the saved ones must be written
  // after it.
  state_.BreakRow = place.row;
  state_.Speed = place.speed;
  state_.TempoIncrement = place.tempo_increment;
  state_.Tempo = place.tempo;
  state_.PendingTempo = place.pending_tempo;
  for (int i = 0; i < kMaxChannels; ++i) {
    TrackerChannel& channel = state_.Tracker[i];
    channel.LoopRow = place.loop_rows[i];
    channel.LoopCount = place.loop_counts[i];
    channel.Pan = place.pans[i];
  }
  machine_.interrupts.EnableInterrupts();
}

SongPlace Player::Place() const {
  SongPlace place;
  // OrderNumber is one more than the order reported: 5 gives 4. Zero stays 0 instead of wrapping
  // to 65535.
  place.order = state_.OrderNumber ? static_cast<uint16_t>(state_.OrderNumber - 1) : 0;
  place.row = state_.CurrentRow;
  place.speed = state_.Speed;
  place.tempo_increment = state_.TempoIncrement;
  place.tempo = state_.Tempo;
  place.pending_tempo = state_.PendingTempo;
  for (int i = 0; i < kMaxChannels; ++i) {
    place.loop_rows[i] = state_.Tracker[i].LoopRow;
    place.loop_counts[i] = state_.Tracker[i].LoopCount;
    place.pans[i] = state_.Tracker[i].Pan;
  }
  return place;
}

void Player::SkipRowTicks(uint16_t ticks) {
  machine_.interrupts.DisableInterrupts();
  // The countdown never drops below 1, so the next row tick still comes: 6 less 2 leaves 4, while
  // 3 less 5 gives 1 and not a wrapped 65534.
  state_.TickCountdown = state_.TickCountdown > ticks ? static_cast<uint16_t>(state_.TickCountdown - ticks) : 1;
  machine_.interrupts.EnableInterrupts();
}

PlayerSnapshot Player::Snapshot() const {
  PlayerSnapshot snapshot{};
  // The handler writes these between its runs: read with it held off.
  machine_.interrupts.DisableInterrupts();
  snapshot.channel_count = state_.ChannelCount;
  snapshot.song_length = state_.SongLength;
  snapshot.position = state_.OrderNumber ? static_cast<uint16_t>(state_.OrderNumber - 1) : 0;
  // The remainder keeps the lookup inside OrderTable whatever the position.
  snapshot.pattern = state_.OrderTable[snapshot.position % kOrderEntries];
  snapshot.row = state_.CurrentRow;
  snapshot.speed = state_.Speed;
  snapshot.tick_rate_tenths = TickRateTenths(state_);
  snapshot.interrupt_count = state_.InterruptCount;
  for (int i = 0; i < kMaxChannels; ++i) snapshot.levels[i] = state_.Channels[i].VolumeLevel;
  snapshot.effect_sample_count = state_.EffectSampleCount;
  snapshot.effect_card_top = state_.EffectCardTop;
  snapshot.module_card_top = state_.ModuleCardTop;
  machine_.interrupts.EnableInterrupts();
  return snapshot;
}

void Player::HoldMusicVoices() {
  machine_.interrupts.DisableInterrupts();
  // A second hold must not save again, or the silenced state would replace the one to be restored.
  if (!state_.MusicVoicesHeld) {
    CardIo card(machine_.ports, state_.CardPort);
    state_.HeldIdleVoices = 0;
    for (uint8_t voice = 0; voice < kCardVoices; ++voice) {
      card.SelectVoice(voice);
      const uint8_t control = card.ReadRegister8(CardRegister::kVoiceControlRead);
      const uint8_t ramp = card.ReadRegister8(CardRegister::kVolumeRampControlRead);
      // Effect samples that sound play on; a voice that stands still still
      // sounds the point it stands on, unless at the lowest volume.
      const bool idle = (control & kVoiceStop) && (ramp & kRampStop);
      if (voice >= state_.MusicVoices && !idle) continue;
      // Marks a voice above the music's as held, one bit per voice, so that ReleaseMusicVoices
      // restores it and passes over those left sounding.
      if (voice >= state_.MusicVoices) state_.HeldIdleVoices |= 1u << voice;
      state_.HeldVoiceControl[voice] = control;
      state_.HeldVoiceVolume[voice] = card.ReadRegister16(CardRegister::kCurrentVolumeRead);
      card.WriteRegister8(CardRegister::kVoiceControl, kVoiceStop);
      // The ramp stops before the volume goes to 0, since a running one would move it away again.
      card.WriteRegister8(CardRegister::kVolumeRampControl, kRampStop);
      card.WriteRegister16(CardRegister::kCurrentVolume, 0);
    }
    state_.MusicVoicesHeld = 1;
  }
  machine_.interrupts.EnableInterrupts();
}

// Saves nothing, so ReleaseMusicVoices cannot undo it. A voice that still plays or ramps is left
// alone.
void Player::SilenceIdleVoices() {
  machine_.interrupts.DisableInterrupts();
  CardIo card(machine_.ports, state_.CardPort);
  for (uint8_t voice = 0; voice < kCardVoices; ++voice) {
    card.SelectVoice(voice);
    const uint8_t control = card.ReadRegister8(CardRegister::kVoiceControlRead);
    const uint8_t ramp = card.ReadRegister8(CardRegister::kVolumeRampControlRead);
    if ((control & kVoiceStop) && (ramp & kRampStop)) card.WriteRegister16(CardRegister::kCurrentVolume, 0);
  }
  machine_.interrupts.EnableInterrupts();
}

// Without resume the saved registers are dropped and the card is not touched; either way the next
// HoldMusicVoices saves afresh.
void Player::ReleaseMusicVoices(bool resume) {
  machine_.interrupts.DisableInterrupts();
  if (state_.MusicVoicesHeld && resume) {
    CardIo card(machine_.ports, state_.CardPort);
    for (uint8_t voice = 0; voice < kCardVoices; ++voice) {
      if (voice >= state_.MusicVoices && !(state_.HeldIdleVoices >> voice & 1)) continue;
      card.SelectVoice(voice);
      // Volume comes before control, so a voice that runs again does so at its old level.
      card.WriteRegister16(CardRegister::kCurrentVolume, state_.HeldVoiceVolume[voice]);
      card.WriteRegister8(CardRegister::kVoiceControl, state_.HeldVoiceControl[voice]);
    }
  }
  state_.MusicVoicesHeld = 0;
  machine_.interrupts.EnableInterrupts();
}

void Player::SetVolumeScale(uint16_t scale) {
  machine_.interrupts.DisableInterrupts();
  state_.VolumeScale = scale;
  machine_.interrupts.EnableInterrupts();
}

// Sets where RegisterEffectSample puts its next sample; entries already taken keep their
// addresses. Room is handed out in multiples of 4, so later samples are aligned only if this
// address is.
void Player::SetEffectCardTop(uint32_t address) {
  machine_.interrupts.DisableInterrupts();
  state_.EffectCardTop = address;
  machine_.interrupts.EnableInterrupts();
}

}  // namespace mireldan
