// The card's vector paths against its plain loops: the same frames, bit for
// bit, over voices in every state the mixing distinguishes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/card_tables.h"
#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

constexpr uint32_t kSampleBytes = 4096;

// A fixed walk of numbers, so that every kernel gets the same voices.
class Numbers {
 public:
  uint32_t Next(uint32_t below) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33) % below;
  }

 private:
  uint64_t state_ = 1;
};

// 32 voices over noise-like samples: loops forward, both ways and none, going
// down, stopping at the end or rolling over, steps below and above two bytes a
// frame, ramps up and down, volumes up to full and pans to both sides, so that
// the sums clip too. Every few pieces the voices are set up again, and pieces
// of odd sizes cut the blocks.
std::vector<StereoFrame> Play(MixKernel kernel) {
  CardPorts ports(Card::kDefaultBase, kernel);
  ports.WriteReset({0, 1, 3});
  ports.Write8(CardRegister::kActiveVoices, 0xC0 | 31);
  ports.WriteMixControl(0);
  Numbers numbers;
  for (uint32_t i = 0; i < 8 * kSampleBytes; ++i) ports.card.Memory().Poke(i, static_cast<uint8_t>(numbers.Next(256)));
  constexpr uint8_t kControls[] = {0x00, 0x08, 0x18, 0x48, 0x58, 0x40, 0x00, 0x08};
  constexpr uint16_t kFrequencies[] = {0x0400, 0x0800, 0x0801, 0x1000, 0x2000, 0x3A7, 0x07FE, 0x0155};
  std::vector<StereoFrame> out;
  for (int round = 0; round < 12; ++round) {
    for (uint8_t v = 0; v < 32; ++v) {
      const uint32_t start = numbers.Next(8) * kSampleBytes + numbers.Next(64);
      const uint32_t end = start + 32 + numbers.Next(kSampleBytes - 128);
      ports.SetUpVoice(v, start, end, kFrequencies[numbers.Next(8)],
                       static_cast<uint16_t>((0x8000 + numbers.Next(0x7FFF)) | 0xF000 * (v % 5 == 0)),
                       static_cast<uint8_t>(numbers.Next(16)));
      ports.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow,
                         start + numbers.Next(end - start));
      // Ramps from the voice's volume to a bound, some rolling over.
      ports.Write8(CardRegister::kVolumeRampRate, static_cast<uint8_t>(numbers.Next(256)));
      ports.Write8(CardRegister::kVolumeRampStart, static_cast<uint8_t>(0x40 + numbers.Next(0x40)));
      ports.Write8(CardRegister::kVolumeRampEnd, static_cast<uint8_t>(0xC0 + numbers.Next(0x3F)));
      const uint8_t ramp = numbers.Next(3) == 0 ? static_cast<uint8_t>(numbers.Next(2) ? 0x00 : 0x40) : 0x03;
      ports.Write8(CardRegister::kVolumeRampControl, static_cast<uint8_t>(ramp | 0x04 * numbers.Next(2)));
      ports.Write8(CardRegister::kVoiceControl, numbers.Next(10) == 0 ? 0x03 : kControls[numbers.Next(8)]);
    }
    for (int piece = 0; piece < 6; ++piece) {
      const std::vector<StereoFrame> frames = ports.Render(1 + numbers.Next(700));
      out.insert(out.end(), frames.begin(), frames.end());
    }
  }
  return out;
}

TEST(MixKernelTest, EveryKernelMakesThePlainLoopsFrames) {
  const std::vector<StereoFrame> plain = Play(MixKernel::kPlain);
  // The mix is not trivially silent or clipped: the cases reach both.
  size_t silent = 0, clipped = 0;
  for (const StereoFrame& f : plain) {
    silent += f.left == 0 && f.right == 0;
    clipped += f.left == INT16_MAX || f.left == INT16_MIN;
  }
  EXPECT_LT(silent, plain.size() / 10);
  EXPECT_GT(clipped, 0u);
  for (const MixKernel kernel : {MixKernel::kSsse3, MixKernel::kAvx2}) {
    if (!Runs(kernel)) continue;
    const std::vector<StereoFrame> frames = Play(kernel);
    ASSERT_EQ(frames.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
      ASSERT_EQ(frames[i], plain[i]) << "kernel " << static_cast<int>(kernel) << ", frame " << i;
  }
}

}  // namespace
}  // namespace mireldan::gf1
