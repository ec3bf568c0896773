#pragma once
// A card on a port bus, driven through its ports the way a program drives it:
// one line per access, register select before every data access.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/bus/port_bus.h"
#include "platform/gf1/card.h"

namespace mireldan::gf1 {

class CardPorts {
 public:
  explicit CardPorts(uint16_t base = Card::kDefaultBase, MixKernel kernel = FastestMixKernel())
      : card(base, kernel), base_(base) {
    card.Attach(bus);
  }

  void SelectVoice(uint8_t voice) { bus.Out8(Port(CardPortOffset::kVoiceSelect), voice); }
  void Write8(CardRegister reg, uint8_t value) {
    bus.Out8(Port(CardPortOffset::kRegisterSelect), static_cast<uint8_t>(reg));
    bus.Out8(Port(CardPortOffset::kDataHigh), value);
  }
  void Write16(CardRegister reg, uint16_t value) {
    bus.Out8(Port(CardPortOffset::kRegisterSelect), static_cast<uint8_t>(reg));
    bus.Out16(Port(CardPortOffset::kDataWord), value);
  }
  // number is the read number (0x80 and up for the voice registers).
  uint8_t Read8(uint8_t number) {
    bus.Out8(Port(CardPortOffset::kRegisterSelect), number);
    return bus.In8(Port(CardPortOffset::kDataHigh));
  }
  uint16_t Read16(uint8_t number) {
    bus.Out8(Port(CardPortOffset::kRegisterSelect), number);
    return bus.In16(Port(CardPortOffset::kDataWord));
  }
  void WriteMixControl(uint8_t value) { bus.Out8(Port(CardPortOffset::kMixControl), value); }

  void Poke(uint32_t address, uint8_t value) {
    Write16(CardRegister::kCardMemoryAddressLow, static_cast<uint16_t>(address));
    Write8(CardRegister::kCardMemoryAddressHigh, static_cast<uint8_t>(address >> 16));
    bus.Out8(Port(CardPortOffset::kCardMemoryData), value);
  }
  uint8_t Peek(uint32_t address) {
    Write16(CardRegister::kCardMemoryAddressLow, static_cast<uint16_t>(address));
    Write8(CardRegister::kCardMemoryAddressHigh, static_cast<uint8_t>(address >> 16));
    return bus.In8(Port(CardPortOffset::kCardMemoryData));
  }
  void PokeBytes(uint32_t address, std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes) Poke(address++, byte);
  }

  // A byte address in a position register pair: bits 19..7 high, 6..0 in low bits 15..9.
  void WriteAddress(CardRegister high, CardRegister low, uint32_t address) {
    Write16(high, static_cast<uint16_t>(address >> 7));
    Write16(low, static_cast<uint16_t>((address & 0x7F) << 9));
  }
  // The live position, in 1/512 sample points.
  uint32_t ReadPosition() {
    const uint16_t high = Read16(0x8A);
    const uint16_t low = Read16(0x8B);
    return static_cast<uint32_t>(high & 0x1FFF) << 16 | low;
  }

  // Reset register writes in order, each followed by a delay that the card
  // does not need.
  void WriteReset(std::initializer_list<uint8_t> values) {
    for (uint8_t value : values) Write8(CardRegister::kReset, value);
  }
  // Out of reset with the output on, the line output on, 20 voices.
  void Run() {
    WriteReset({0, 1, 3});
    Write8(CardRegister::kActiveVoices, 0xD3);
    WriteMixControl(0);
  }

  // A voice playing from start with its loop between start and end.
  void SetUpVoice(uint8_t voice, uint32_t start, uint32_t end, uint16_t frequency, uint16_t volume, uint8_t pan) {
    SelectVoice(voice);
    Write8(CardRegister::kVoiceControl, 3);
    Write8(CardRegister::kVolumeRampControl, 3);
    WriteAddress(CardRegister::kLoopStartHigh, CardRegister::kLoopStartLow, start);
    WriteAddress(CardRegister::kEndHigh, CardRegister::kEndLow, end);
    WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, start);
    Write16(CardRegister::kFrequencyControl, frequency);
    Write16(CardRegister::kCurrentVolume, volume);
    Write8(CardRegister::kPanPosition, pan);
  }

  std::vector<StereoFrame> Render(size_t frames) {
    std::vector<StereoFrame> out(frames);
    card.Render(out.data(), frames);
    return out;
  }

  PortBus bus;
  Card card;

 private:
  uint16_t Port(CardPortOffset offset) const { return static_cast<uint16_t>(base_ + static_cast<uint16_t>(offset)); }
  uint16_t base_;
};

// Names parameterised cases by their name field.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& test) const {
    return test.param.name;
  }
};

// One cycle of a full-scale sine, L bytes, and a guard byte that repeats the first.
inline std::vector<uint8_t> SineCycle(size_t length) {
  std::vector<uint8_t> bytes(length + 1);
  for (size_t i = 0; i < length; ++i)
    bytes[i] =
        static_cast<uint8_t>(static_cast<int8_t>(std::lround(127 * std::sin(2 * M_PI * double(i) / double(length)))));
  bytes[length] = bytes[0];
  return bytes;
}

inline double Decibels(double ratio) { return 20 * std::log10(ratio); }

// Level of a constant output against 16-bit full scale.
inline double DbFs(double amplitude) { return Decibels(std::abs(amplitude) / 32768.0); }

// Mean period, in frames, between the first and last rising zero crossings,
// each placed between frames by linear interpolation.
inline double MeanPeriodFrames(const std::vector<double>& signal) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t n = 1; n < signal.size(); ++n) {
    if (signal[n - 1] < 0 && signal[n] >= 0) {
      const double t = double(n - 1) + signal[n - 1] / (signal[n - 1] - signal[n]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (last - first) / (crossings - 1) : 0;
}

}  // namespace mireldan::gf1
