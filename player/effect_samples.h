#pragma once
// Samples of the host program's own beside the module: up to 63 of them in
// card memory below the module's samples, played on the active voices above
// the music's: 8 to 19, fewer under a song of more than 8 channels, none at
// 32 (CardVoicesFor).
//
// The timer handler selects voices and registers for its own work and leaves
// them selected, so every sequence here (a voice select with the register
// accesses after it, one step of an upload or a download) holds the
// interrupt lock: no timer run can land between a select and its data.
#include <cstdint>

#include "platform/interrupt_lock.h"
#include "platform/ports.h"
#include "player/card_io.h"
#include "player/front_end.h"

namespace mireldan {

// RegisterEffectSample's answer when it takes nothing.
inline constexpr uint16_t kEffectSampleRefused = 0xFFFF;

// The three addresses StartVoice writes.
struct VoiceAddressBlock {
  uint32_t start;
  uint32_t loop_start;
  uint32_t end;
};

class EffectSamples {
 public:
  // ports and interrupts: the same ones the player reaches the machine through.
  EffectSamples(Player& player, PortIo& ports, InterruptLock& interrupts)
      : player_(player), ports_(ports), interrupts_(interrupts), card_(ports, player.State().CardPort) {}
  EffectSamples(const EffectSamples&) = delete;
  EffectSamples& operator=(const EffectSamples&) = delete;

  // Copies length bytes, each XORed with flip, into card memory and returns
  // the new entry's index. Refused (kEffectSampleRefused, nothing taken) when
  // the table is full, when the sample's room would pass the end of card
  // memory, or while a module is loaded, whose samples lie where the new one
  // would go.
  uint16_t RegisterEffectSample(const uint8_t* data, uint16_t length, uint16_t volume, uint16_t loop_start,
                                uint16_t loop_length, uint8_t flip);
  // Starts the entry on the next spare voice; mode 0 plays it once, 8 loops it.
  // Nothing starts for an index past the table, or when the music has every
  // active voice.
  void PlayEffectSample(uint16_t index, uint16_t frequency_hz, uint16_t pan, uint16_t mode);
  // The voices effect samples take turns on, with the module loaded now.
  uint8_t EffectVoices() const;
  // Removes the last entry and gives its card memory back.
  void UnregisterEffectSample();

  // The voice primitives, each one whole sequence.
  void SetVoiceFrequency(uint8_t voice, uint16_t rate_hz);
  void SetVoicePan(uint8_t voice, uint8_t pan);
  void SetVoiceVolume(uint8_t voice, uint16_t value);
  // Writes the addresses of the VoiceAddressBlock, then starts with mode.
  void StartVoice(uint8_t voice, uint8_t mode);
  void SetVoiceLoopMode(uint8_t voice, uint8_t loop_bits);
  void StopVoice(uint8_t voice);
  uint32_t ReadVoicePosition(uint8_t voice);
  void UploadToCard(const uint8_t* source, uint16_t count, uint32_t address, uint8_t flip);
  void DownloadFromCard(uint32_t address, uint16_t count, uint8_t* destination);

 private:
  uint16_t DataPort() const;
  template <typename Access>
  void StepThroughCard(uint32_t address, uint16_t count, Access access);

  Player& player_;
  PortIo& ports_;
  InterruptLock& interrupts_;
  CardIo card_;
  VoiceAddressBlock VoiceAddressBlock_{};
};

}  // namespace mireldan
