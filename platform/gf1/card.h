#pragma once
// The emulated wavetable card: its ports on the bus, the synthesiser's
// register file, 32 voices over 1 MiB of sample memory, and the output they
// make at the card's own rate. The core knows nothing of the host: whoever
// owns it writes ports and asks for frames "up to now" (an audio callback
// pulling N frames, or a virtual clock at each port write).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/bus/port_bus.h"
#include "platform/gf1/registers.h"
#include "platform/gf1/sample_memory.h"
#include "platform/gf1/stereo_frame.h"
#include "platform/gf1/voice.h"

namespace mireldan::gf1 {

class Card final : public PortDevice {
 public:
  static constexpr uint16_t kDefaultBase = 0x220;
  // The chip spends 32 cycles of its 19.7568 MHz crystal on each active
  // voice, and one frame is one pass over them: 617400 / voices Hz.
  static constexpr uint32_t kVoiceSlotsPerSecond = 617'400;
  static constexpr uint8_t kMinActiveVoices = 14;

  explicit Card(uint16_t base = kDefaultBase, MixKernel kernel = FastestMixKernel());

  // Claims base + 0x000..0x00F and base + 0x100..0x10F.
  void Attach(PortBus& bus);
  uint16_t Base() const { return base_; }

  // PortDevice
  uint16_t Read(uint16_t port, IoWidth width) override;
  // In line: the deferred card's port path calls it directly.
  void Write(uint16_t port, IoWidth width, uint16_t value) override {
    const auto offset = static_cast<uint16_t>(port - base_);
    if (width == IoWidth::kWord) return WriteWord(offset, port, value);
    WriteByte(offset, static_cast<uint8_t>(value));
  }

  // What poking bytes[n] at address + n for each n through the ports leaves
  // (the address's low word, its high byte, then the data byte, as a loader
  // does), in one block: the memory, the memory address and the selected
  // register.
  void PokeMemoryBlock(uint32_t address, const uint8_t* bytes, uint32_t count);
  // PortDevice: the same, for the card at `base`.
  bool PokeMemoryBlock(uint16_t base, uint32_t address, const uint8_t* bytes, uint32_t count) override {
    if (base != base_) return false;
    PokeMemoryBlock(address, bytes, count);
    return true;
  }

  // Fills count frames from the state the port writes left and moves the card
  // on by as many frames, at OutputRateHz(). Silence while the synthesiser is
  // held in reset (nothing moves then), its output is disabled or the line
  // output is off.
  void Render(StereoFrame* frames, size_t count);

  // Register 0x0E holds voices - 1 in bits 4..0; the chip runs 14 at least.
  uint8_t ActiveVoices() const {
    const auto written = static_cast<uint8_t>((active_voices_ & kActiveVoicesField) + 1);
    return written > kMinActiveVoices ? written : kMinActiveVoices;
  }
  // kVoiceSlotsPerSecond / ActiveVoices(): 30870 Hz for 20 voices. Exact
  // frame counts come from that ratio, not from this rounded value.
  double OutputRateHz() const { return static_cast<double>(kVoiceSlotsPerSecond) / ActiveVoices(); }

  const Voice& VoiceAt(uint8_t index) const { return voices_[index & (kVoiceCount - 1)]; }
  // Level meters for a host: once switched on, each block of output notes
  // each active voice's level at the block's start (about 120 times a second)
  // and keeps the highest; taking it starts over. The mix is not touched, and
  // another thread may take the peaks while frames are made.
  void MeterVoices(bool on) { metering_ = on; }
  uint16_t TakeVoicePeak(uint8_t index) { return peaks_[index & (kVoiceCount - 1)].exchange(0); }
  SampleMemory& Memory() { return memory_; }
  const SampleMemory& Memory() const { return memory_; }
  bool Running() const;
  bool Audible() const;

 private:
  static constexpr uint8_t kActiveVoicesField = 0x1F;
  static constexpr uint16_t kRegisterSelectOffset = static_cast<uint16_t>(CardPortOffset::kRegisterSelect);
  static constexpr uint16_t kDataWordOffset = static_cast<uint16_t>(CardPortOffset::kDataWord);

  uint8_t ReadByte(uint16_t offset);
  // Only the data word is 16 bits wide; elsewhere the bus splits the access.
  void WriteWord(uint16_t offset, uint16_t port, uint16_t value) {
    if (offset == kDataWordOffset) return CompleteWrite(value);
    WriteWordAsBytes(*this, port, value);
  }
  void WriteByte(uint16_t offset, uint8_t value) {
    // Every register access starts with a select: ahead of the others, it
    // takes no jump through a table.
    if (offset == kRegisterSelectOffset) {
      register_select_ = value;
      return;
    }
    switch (static_cast<CardPortOffset>(offset)) {
      case CardPortOffset::kMixControl:
        mix_control_ = value;
        break;
      case CardPortOffset::kVoiceSelect:
        voice_select_ = value & (kVoiceCount - 1);
        break;
      case CardPortOffset::kDataWord:
        data_low_ = value;
        break;
      case CardPortOffset::kDataHigh:
        CompleteWrite(static_cast<uint16_t>(data_low_ | value << 8));
        break;
      case CardPortOffset::kCardMemoryData:
        memory_.Poke(dram_address_, value);
        break;
      default:
        break;
    }
  }
  // A 16-bit register takes the whole word, an 8-bit one its high byte.
  void CompleteWrite(uint16_t word);
  // The selected register as seen at the data word: 8-bit values in the high byte.
  uint16_t ReadSelected() const;
  void WriteReset(uint8_t value);
  // What holding the synthesiser in reset does to the voices; sample memory
  // keeps its contents.
  void ResetSynthesiser();
  void NoteLevels(uint8_t active);
  // The active voices that move or ramp, one bit each. The others hold
  // still until a port write reaches them or the sample memory changes:
  // what they add stands in held_ from one render to the next.
  uint32_t LiveVoices(uint8_t active);

  uint16_t base_;
  MixKernel kernel_;
  uint8_t mix_control_;
  uint8_t voice_select_ = 0;
  uint8_t register_select_ = 0;
  uint8_t data_low_ = 0;  // latched by a byte write to base + 0x104
  uint8_t reset_ = 0;
  uint8_t active_voices_ = 0;  // register 0x0E as written
  uint8_t dma_control_ = 0;
  uint8_t sampling_control_ = 0;
  uint32_t dram_address_ = 0;
  std::array<Voice, kVoiceCount> voices_;
  uint32_t written_voices_ = ~uint32_t{0};  // since the last render
  uint32_t idle_voices_ = 0;
  uint64_t idle_writes_ = UINT64_MAX;  // the sample memory's, when idle_voices_ was found
  uint8_t idle_active_ = 0;
  std::array<MixConstant, kVoiceCount> voice_held_{};
  MixConstant held_;  // the sum of voice_held_ over idle_voices_
  std::atomic<bool> metering_ = false;
  std::array<std::atomic<uint16_t>, kVoiceCount> peaks_{};
  SampleMemory memory_;
  MixBlock mix_;
};

}  // namespace mireldan::gf1
