#include "player/effect_samples.h"

#include <algorithm>

#include "player/card_tables.h"

namespace mireldan {
namespace {

constexpr uint16_t kMaxVolume = 63;
constexpr uint8_t kLoopModeBits = 0x18;             // voice control bits 3 and 4: loop, both ways
constexpr uint8_t kWaveInterruptBit = 0x20;         // voice control bit 5
constexpr uint32_t kCardMemoryPageBytes = 0x10000;  // what register 0x44 selects

// The interrupt flag held off for one sequence.
class Uninterrupted {
 public:
  // The destructor ends the hold on leaving the scope. The sequences below take their holds one
  // after another, none inside another.
  explicit Uninterrupted(InterruptLock& lock) : lock_(lock) { lock_.DisableInterrupts(); }
  ~Uninterrupted() { lock_.EnableInterrupts(); }
  Uninterrupted(const Uninterrupted&) = delete;
  Uninterrupted& operator=(const Uninterrupted&) = delete;

 private:
  InterruptLock& lock_;
};

}  // namespace

uint16_t EffectSamples::RegisterEffectSample(const uint8_t* data, uint16_t length, uint16_t volume, uint16_t loop_start,
                                             uint16_t loop_length, uint8_t flip) {
  PlayerState& state = player_.State();
  // Always 1 to 4 bytes more than the sample, so the next one starts on a
  // multiple of 4 and the card's interpolation reads a byte of this one's room.
  const uint32_t room = (uint32_t{length} / 4 + 1) * 4;
  // The top is compared first because the subtraction is unsigned: a top past the memory's end
  // would wrap to a huge free size and let the sample through.
  const bool fits = state.EffectCardTop <= kCardMemoryBytes && room <= kCardMemoryBytes - state.EffectCardTop;
  if (state.EffectSampleCount >= kEffectSampleSlots || !fits || player_.ModuleLoaded()) return kEffectSampleRefused;

  const uint16_t i = state.EffectSampleCount++;
  EffectSampleTable& table = state.EffectSamples;
  table.Length[i] = length;
  table.Volume[i] = std::min(volume, kMaxVolume);
  table.LoopStart[i] = std::min(loop_start, length);
  // Zero means a loop as long as the whole sample. With length 1000 and start 200 the loop would
  // end at 1200, which PlayEffectSample cuts back to 1000.
  table.LoopLength[i] = loop_length == 0 ? length : loop_length;
  table.Address[i] = state.EffectCardTop;
  // Adds the rounded room, not the length: a 7-byte sample takes 8 bytes, an 8-byte one 12.
  state.EffectCardTop += room;
  UploadToCard(data, length, table.Address[i], flip);
  return i;
}

void EffectSamples::PlayEffectSample(uint16_t index, uint16_t frequency_hz, uint16_t pan, uint16_t mode) {
  PlayerState& state = player_.State();
  if (index >= state.EffectSampleCount || EffectVoices() == 0) return;
  // The turn starts again above a song that took the voice next in turn.
  const uint8_t first = state.MusicVoices, last = static_cast<uint8_t>(state.ActiveVoices - 1);
  const auto voice = static_cast<uint8_t>(
      state.NextEffectVoice < first || state.NextEffectVoice > last ? first : state.NextEffectVoice);
  state.NextEffectVoice = voice + 1 > last ? first : voice + 1;

  const EffectSampleTable& table = state.EffectSamples;
  // A loop end past the sample is cut back to its end (a 16-bit sum that
  // overflows is past it too).
  const uint32_t loop_end = uint32_t{table.LoopStart[index]} + table.LoopLength[index];
  const uint32_t end = std::min<uint32_t>(loop_end, table.Length[index]);
  const uint32_t address = table.Address[index];
  VoiceAddressBlock_ = {address, address + table.LoopStart[index], address + end};

  SetVoiceFrequency(voice, frequency_hz);
  SetVoicePan(voice, static_cast<uint8_t>(pan));
  // A volume or scale changed through PlayerInfo stays within the table.
  const uint32_t level = (uint32_t{table.Volume[index]} * state.EffectSampleVolume + 32) / 64;
  SetVoiceVolume(voice, VolumeTable[std::min<uint32_t>(level, VolumeTable.size() - 1)]);
  StartVoice(voice, static_cast<uint8_t>(mode));
}

uint8_t EffectSamples::EffectVoices() const {
  const PlayerState& state = player_.State();
  return state.ActiveVoices > state.MusicVoices ? static_cast<uint8_t>(state.ActiveVoices - state.MusicVoices) : 0;
}

void EffectSamples::UnregisterEffectSample() {
  PlayerState& state = player_.State();
  if (state.EffectSampleCount == 0) return;
  --state.EffectSampleCount;
  // The next sample will start where the removed one did, so its padding is given back too.
  state.EffectCardTop = state.EffectSamples.Address[state.EffectSampleCount];
}

void EffectSamples::SetVoiceFrequency(uint8_t voice, uint16_t rate_hz) {
  const Uninterrupted hold(interrupts_);
  card_.SelectVoice(voice);
  // rate / 30 at the reset's 20 voices; more voices make fewer frames a
  // second, so each steps further.
  const uint32_t value = uint32_t{rate_hz} * player_.State().ActiveVoices / (30 * kActiveCardVoices);
  card_.WriteRegister16(CardRegister::kFrequencyControl, static_cast<uint16_t>(value));
}

void EffectSamples::SetVoicePan(uint8_t voice, uint8_t pan) {
  const Uninterrupted hold(interrupts_);
  card_.SelectVoice(voice);
  card_.WriteRegister8(CardRegister::kPanPosition, pan);
}

void EffectSamples::SetVoiceVolume(uint8_t voice, uint16_t value) {
  const Uninterrupted hold(interrupts_);
  card_.SelectVoice(voice);
  card_.WriteRegister16(CardRegister::kCurrentVolume, value);
}

void EffectSamples::StartVoice(uint8_t voice, uint8_t mode) {
  const Uninterrupted hold(interrupts_);
  card_.SelectVoice(voice);
  card_.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, VoiceAddressBlock_.start);
  card_.WriteAddress(CardRegister::kLoopStartHigh, CardRegister::kLoopStartLow, VoiceAddressBlock_.loop_start);
  card_.WriteAddress(CardRegister::kEndHigh, CardRegister::kEndLow, VoiceAddressBlock_.end);
  card_.WriteRegister8(CardRegister::kVoiceControl, mode);
}

void EffectSamples::SetVoiceLoopMode(uint8_t voice, uint8_t loop_bits) {
  const Uninterrupted hold(interrupts_);
  card_.SelectVoice(voice);
  const uint8_t control = card_.ReadRegister8(CardRegister::kVoiceControlRead);
  // Control 0x28 with loop bits 0x10 becomes 0x30. Bits of loop_bits outside the mask would be set
  // as well.
  card_.WriteRegister8(CardRegister::kVoiceControl, static_cast<uint8_t>((control & ~kLoopModeBits) | loop_bits));
}

void EffectSamples::StopVoice(uint8_t voice) {
  const Uninterrupted hold(interrupts_);
  card_.SelectVoice(voice);
  const uint8_t control = card_.ReadRegister8(CardRegister::kVoiceControlRead);
  card_.WriteRegister8(CardRegister::kVoiceControl, control | kVoiceStop);
  // The card takes the stop in twice, a little apart.
  card_.FixedPortDelay();
  // Built from the control value read before the first stop, now with the wave interrupt bit
  // cleared.
  card_.WriteRegister8(CardRegister::kVoiceControl, static_cast<uint8_t>((control & ~kWaveInterruptBit) | kVoiceStop));
}

uint32_t EffectSamples::ReadVoicePosition(uint8_t voice) {
  const Uninterrupted hold(interrupts_);
  card_.SelectVoice(voice);
  const uint16_t high = card_.ReadRegister16(CardRegister::kCurrentPositionHighRead);
  const uint16_t low = card_.ReadRegister16(CardRegister::kCurrentPositionLowRead);
  return DecodeAddress(high, low);
}

uint16_t EffectSamples::DataPort() const {
  return static_cast<uint16_t>(player_.State().CardPort + uint16_t(CardPortOffset::kCardMemoryData));
}

// Register 0x44 holds the address's 64 KiB page, set once and again at each
// page boundary; each byte's step sets the low word and moves the data.
template <typename Access>
void EffectSamples::StepThroughCard(uint32_t address, uint16_t count, Access access) {
  if (count == 0) return;
  {
    const Uninterrupted hold(interrupts_);
    card_.WriteRegister8(CardRegister::kCardMemoryAddressHigh, static_cast<uint8_t>(address >> 16));
  }
  for (uint16_t n = 0; n < count; ++n) {
    // Held per byte, so interrupts can run between the bytes of a long copy. They may change the
    // low address, which is written again each step, but must leave the page alone.
    const Uninterrupted hold(interrupts_);
    card_.WriteRegister16(CardRegister::kCardMemoryAddressLow, static_cast<uint16_t>(address));
    access(n);
    // Stepping from 0x1FFFF to 0x20000 selects page 2 for the next byte.
    if (++address % kCardMemoryPageBytes == 0)
      card_.WriteRegister8(CardRegister::kCardMemoryAddressHigh, static_cast<uint8_t>(address >> 16));
  }
}

// A flip of 0x80 turns unsigned bytes into signed ones or back; 0 copies them unchanged.
void EffectSamples::UploadToCard(const uint8_t* source, uint16_t count, uint32_t address, uint8_t flip) {
  StepThroughCard(address, count, [&](uint16_t n) { ports_.Out8(DataPort(), source[n] ^ flip); });
}

void EffectSamples::DownloadFromCard(uint32_t address, uint16_t count, uint8_t* destination) {
  StepThroughCard(address, count, [&](uint16_t n) { destination[n] = ports_.In8(DataPort()); });
}

}  // namespace mireldan
