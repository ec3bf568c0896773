// The card's rendering cost as a multiple of real time at its own output
// rate, with the load the player puts on it: 20 active voices, 8 of them
// playing looped samples, every tick ramping each of them down and up again
// and restarting some; x_realtime should stay at 1000 or more on one core.
// Also a sample's upload through the ports, and the resampler's throughput
// to a device rate.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/gf1/card.h"
#include "platform/gf1/resampler.h"
#include "platform/pc/card_audio.h"
#include "player/card_io.h"
#include "player/card_tables.h"

namespace mireldan::gf1 {
namespace {

constexpr uint16_t kBase = Card::kDefaultBase;
constexpr size_t kPlaying = 8;
constexpr uint32_t kSampleBytes = 8192;
constexpr size_t kFramesPerTimerPeriod = 31;
constexpr size_t kPeriodsPerTick = 20;

class PlayerLoad {
 public:
  PlayerLoad() {
    card_.Attach(bus_);
    Write8(CardRegister::kReset, 0);
    Write8(CardRegister::kReset, 1);
    Write8(CardRegister::kActiveVoices, 0xD3);
    Write8(CardRegister::kReset, 3);
    bus_.Out8(kBase, 0);
    for (uint32_t i = 0; i < kPlaying * kSampleBytes; ++i)
      card_.Memory().Poke(i, static_cast<uint8_t>(std::lround(100 * std::sin(double(i) * 0.05))));
    for (uint8_t v = 0; v < 20; ++v) {
      bus_.Out8(kBase + 0x102, v);
      Write8(CardRegister::kVolumeRampRate, 0x3F);
      Write16(CardRegister::kCurrentVolume, VolumeTable[0]);
      Write8(CardRegister::kPanPosition, PanTable[2][v % 16]);
    }
    for (uint8_t v = 0; v < kPlaying; ++v) Start(v);
  }

  // One tick of music: phase 4 ramps every playing voice down, phase 5 one
  // period later restarts two of them and ramps all back up.
  void Tick(StereoFrame* out, size_t periods) {
    for (size_t period = 0; period < periods; ++period) {
      if (period == 4) {
        for (uint8_t v = 0; v < kPlaying; ++v) Ramp(v, 0x40);
      } else if (period == 5) {
        for (uint8_t v = 0; v < kPlaying; ++v) {
          if ((v + ticks_) % 4 == 0) Start(v);
          Ramp(v, 0);
        }
      }
      card_.Render(out + period * kFramesPerTimerPeriod, kFramesPerTimerPeriod);
    }
    ++ticks_;
  }

  Card& TheCard() { return card_; }

 private:
  void Write8(CardRegister reg, uint8_t value) {
    bus_.Out8(kBase + 0x103, static_cast<uint8_t>(reg));
    bus_.Out8(kBase + 0x105, value);
  }
  void Write16(CardRegister reg, uint16_t value) {
    bus_.Out8(kBase + 0x103, static_cast<uint8_t>(reg));
    bus_.Out16(kBase + 0x104, value);
  }
  void WriteAddress(CardRegister high, CardRegister low, uint32_t address) {
    Write16(high, static_cast<uint16_t>(address >> 7));
    Write16(low, static_cast<uint16_t>((address & 0x7F) << 9));
  }
  void Start(uint8_t v) {
    const uint32_t start = v * kSampleBytes;
    bus_.Out8(kBase + 0x102, v);
    Write8(CardRegister::kVoiceControl, 3);
    WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, start);
    WriteAddress(CardRegister::kLoopStartHigh, CardRegister::kLoopStartLow, start + 1000);
    WriteAddress(CardRegister::kEndHigh, CardRegister::kEndLow, start + kSampleBytes - 1);
    Write16(CardRegister::kFrequencyControl, FrequencyForPeriod(static_cast<uint16_t>(214 + 50 * v)));
    Write8(CardRegister::kVoiceControl, 8);
  }
  void Ramp(uint8_t v, uint8_t direction) {
    bus_.Out8(kBase + 0x102, v);
    Write8(CardRegister::kVolumeRampControl, 3);
    Write16(CardRegister::kVolumeRampStart, VolumeTable[0]);
    Write16(CardRegister::kVolumeRampEnd, VolumeTable[40 + v]);
    Write8(CardRegister::kVolumeRampControl, direction);
  }

  PortBus bus_;
  Card card_;
  uint64_t ticks_ = 0;
};

// Rendered in timer periods, with the player's writes between them.
void BM_CardPlayerLoad(benchmark::State& state) {
  PlayerLoad load;
  std::vector<StereoFrame> out(kPeriodsPerTick * kFramesPerTimerPeriod);
  for (auto _ : state) {
    load.Tick(out.data(), kPeriodsPerTick);
    benchmark::DoNotOptimize(out.data());
  }
  const double frames = double(state.iterations()) * double(out.size());
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.counters["x_realtime"] =
      benchmark::Counter(frames / load.TheCard().OutputRateHz(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CardPlayerLoad);

// The same voices pulled in an audio callback's blocks, with no writes.
void BM_CardCallbackBlocks(benchmark::State& state) {
  PlayerLoad load;
  std::vector<StereoFrame> out(static_cast<size_t>(state.range(0)));
  load.Tick(out.data(), 1);
  for (auto _ : state) {
    load.TheCard().Render(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  const double frames = double(state.iterations()) * double(out.size());
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.counters["x_realtime"] =
      benchmark::Counter(frames / load.TheCard().OutputRateHz(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CardCallbackBlocks)->Arg(512)->Arg(4096);

// A sample's upload as the loader makes it, a port write sequence per byte,
// through the deferred card's ports as a render to a file has them.
void BM_CardUpload(benchmark::State& state) {
  PortBus bus;
  Card card;
  card.Attach(bus);
  CardAudio audio(card);
  audio.Defer(bus);
  const uint16_t card_port = kBase;
  CardIo io(bus, card_port);
  constexpr uint32_t kBytes = 65536;
  for (auto _ : state) {
    for (uint32_t address = 0; address < kBytes; ++address) io.PokeCardByte(address, static_cast<uint8_t>(address));
    benchmark::DoNotOptimize(card.Memory().Peek(kBytes - 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_CardUpload);

// The same upload through the ports a render hands the player, which make
// the deferred card's accesses in line.
void BM_CardUploadDeferredPorts(benchmark::State& state) {
  PortBus bus;
  Card card;
  card.Attach(bus);
  CardAudio audio(card);
  audio.Defer(bus);
  DeferredCardPorts ports(bus, audio);
  CardIo io(ports, kBase);
  constexpr uint32_t kBytes = 65536;
  for (auto _ : state) {
    for (uint32_t address = 0; address < kBytes; ++address) io.PokeCardByte(address, static_cast<uint8_t>(address));
    benchmark::DoNotOptimize(card.Memory().Peek(kBytes - 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_CardUploadDeferredPorts);

// The same upload as the loader asks for it, one block of bytes, which the
// deferred card's ports take in one copy.
void BM_CardUploadBlock(benchmark::State& state) {
  PortBus bus;
  Card card;
  card.Attach(bus);
  CardAudio audio(card);
  audio.Defer(bus);
  DeferredCardPorts ports(bus, audio);
  CardIo io(ports, kBase);
  constexpr uint32_t kBytes = 65536;
  std::vector<uint8_t> bytes(kBytes);
  for (uint32_t n = 0; n < kBytes; ++n) bytes[n] = static_cast<uint8_t>(n);
  for (auto _ : state) {
    io.PokeCardBytes(0, bytes.data(), kBytes);
    benchmark::DoNotOptimize(card.Memory().Peek(kBytes - 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_CardUploadBlock);

// The card's rate to a device rate, in blocks of card frames.
void BM_Resampler(benchmark::State& state) {
  constexpr double kCardHz = 30870;
  const auto output_hz = static_cast<double>(state.range(0));
  Resampler resampler(kCardHz, output_hz);
  std::vector<StereoFrame> in(1024);
  for (size_t i = 0; i < in.size(); ++i) {
    const auto value = static_cast<int16_t>(std::lround(20000 * std::sin(double(i) * 0.2)));
    in[i] = {value, static_cast<int16_t>(-value)};
  }
  std::vector<StereoFrame> out(2 * in.size());
  double frames = 0;
  for (auto _ : state) {
    const auto result = resampler.Process(in, out);
    benchmark::DoNotOptimize(out.data());
    frames += double(result.consumed);
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.counters["x_realtime"] = benchmark::Counter(frames / kCardHz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resampler)->Arg(48000)->Arg(44100);

}  // namespace
}  // namespace mireldan::gf1
