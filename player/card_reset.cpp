/*
 * Brings the card to a quiet running state with 20 active voices, and can afterwards raise that
 * number. The reset keeps interrupts disabled while it uses the card, since a handler that
 * selected another voice or register midway would misdirect the writes that follow.
 * SetActiveVoices takes no lock itself and relies on the reset having prepared the first 20
 * voices.
 */
#include "player/card_reset.h"

namespace mireldan {

void ResetAndInitialiseCard(CardIo& card, InterruptLock& interrupts, FrequencyTable& frequencies) {
  ComputeFrequencyTable(frequencies);
  interrupts.DisableInterrupts();
  card.WriteMixControl(3);  // line input and output off while the card resets
  card.WriteRegister8(CardRegister::kReset, 0);
  card.CardDelay();
  card.WriteRegister8(CardRegister::kReset, 1);
  card.CardDelay();
  card.WriteRegister8(CardRegister::kDmaControl, 0);
  card.WriteRegister8(CardRegister::kTimerControl, 0);
  card.WriteRegister8(CardRegister::kSamplingControl, 0);
  // The register takes the count less one with the top two bits set: 20 voices give 0xD3.
  card.WriteRegister8(CardRegister::kActiveVoices, 0xC0 | (kActiveCardVoices - 1));
  // Reading these acknowledges whatever interrupt the card still has pending.
  card.ReadInterruptStatus();
  card.ReadRegister8(CardRegister::kDmaControl);
  card.ReadRegister8(CardRegister::kSamplingControl);
  card.ReadRegister8(CardRegister::kInterruptSource);
  for (int voice = 31; voice >= 0; --voice) {
    card.SelectVoice(static_cast<uint8_t>(voice));
    card.WriteRegister8(CardRegister::kVoiceControl, kVoiceStop);
    card.WriteRegister8(CardRegister::kVolumeRampControl, kRampStop);
  }
  // Read again, so that whatever became pending since the first reads is acknowledged before the
  // card runs.
  card.ReadRegister8(CardRegister::kDmaControl);
  card.ReadRegister8(CardRegister::kSamplingControl);
  card.ReadRegister8(CardRegister::kInterruptSource);
  card.WriteRegister8(CardRegister::kReset, 3);  // run, with the output on
  for (uint8_t voice = 0; voice < kActiveCardVoices; ++voice) {
    card.SelectVoice(voice);
    card.WriteRegister8(CardRegister::kVolumeRampRate, 0x3F);
    card.WriteRegister16(CardRegister::kCurrentVolume, VolumeTable[0]);
  }
  card.WriteMixControl(0);
  interrupts.EnableInterrupts();
}

void SetActiveVoices(CardIo& card, uint8_t active) {
  card.WriteRegister8(CardRegister::kActiveVoices, static_cast<uint8_t>(0xC0 | (active - 1)));
  // Up to 20 voices the loop does nothing; for 32 it prepares voices 20 to 31 and leaves 31
  // selected.
  for (uint8_t voice = kActiveCardVoices; voice < active; ++voice) {
    card.SelectVoice(voice);
    card.WriteRegister8(CardRegister::kVolumeRampRate, 0x3F);
    card.WriteRegister16(CardRegister::kCurrentVolume, VolumeTable[0]);
  }
}

}  // namespace mireldan
