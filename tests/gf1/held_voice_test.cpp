// A voice that holds still sounds as its registers and the sample memory
// stand now, whatever it held before: after a write, a card that has been
// rendering makes the same frames as one put in the same state from the
// start. Every voice here holds still or steps by 0, so that the frames do
// not depend on how many went before.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/gf1/card_ports.h"

namespace mireldan::gf1 {
namespace {

constexpr uint32_t kAt = 0x1000;
constexpr size_t kFrames = 300;  // past one block of the mix

// Voices 0..3 and 19 stopped over points of their own at volumes that sound,
// voice 4 moving by 0 a frame.
void SetUpVoices(CardPorts& ports) {
  ports.Run();
  for (uint32_t i = 0; i < 64; ++i) ports.Poke(kAt + i, static_cast<uint8_t>(0x40 + i * 37));
  for (uint8_t v = 0; v < 4; ++v)
    ports.SetUpVoice(v, kAt + 8 * v, kAt + 8 * v + 4, 0x0400, static_cast<uint16_t>(0xC000 + 0x800 * v),
                     static_cast<uint8_t>(4 * v));
  ports.SetUpVoice(19, kAt + 40, kAt + 44, 0x0400, 0xD000, 12);
  ports.SetUpVoice(4, kAt + 48, kAt + 60, 0, 0xB000, 8);
  ports.Write8(CardRegister::kVoiceControl, 0x08);
}

struct HeldCase {
  std::string name;
  std::function<void(CardPorts&)> change;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldVoiceTest : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldVoiceTest, SoundsAsItStandsNow) {
  CardPorts rendered;
  SetUpVoices(rendered);
  const std::vector<StereoFrame> before = rendered.Render(kFrames);
  GetParam().change(rendered);
  const std::vector<StereoFrame> after = rendered.Render(kFrames);

  CardPorts fresh;
  SetUpVoices(fresh);
  GetParam().change(fresh);
  EXPECT_EQ(after, fresh.Render(kFrames));
  EXPECT_NE(after, before) << "the change is not heard";
}

INSTANTIATE_TEST_SUITE_P(Changes, HeldVoiceTest,
                         testing::Values(HeldCase{"Volume",
                                                  [](CardPorts& p) {
                                                    p.SelectVoice(1);
                                                    p.Write16(CardRegister::kCurrentVolume, 0xE800);
                                                  }},
                                         HeldCase{"Silenced",
                                                  [](CardPorts& p) {
                                                    p.SelectVoice(3);
                                                    p.Write16(CardRegister::kCurrentVolume, 0);
                                                  }},
                                         HeldCase{"Pan",
                                                  [](CardPorts& p) {
                                                    p.SelectVoice(2);
                                                    p.Write8(CardRegister::kPanPosition, 15);
                                                  }},
                                         HeldCase{"Position",
                                                  [](CardPorts& p) {
                                                    p.SelectVoice(0);
                                                    p.WriteAddress(CardRegister::kCurrentPositionHigh,
                                                                   CardRegister::kCurrentPositionLow, kAt + 21);
                                                  }},
                                         HeldCase{"PointUnderIt", [](CardPorts& p) { p.Poke(kAt + 8, 0x90); }},
                                         HeldCase{"Started",
                                                  [](CardPorts& p) {
                                                    p.SelectVoice(2);
                                                    p.Write8(CardRegister::kVoiceControl, 0x08);
                                                  }},
                                         HeldCase{"MovingOneStopped",
                                                  [](CardPorts& p) {
                                                    p.SelectVoice(4);
                                                    p.Write8(CardRegister::kVoiceControl, 0x03);
                                                    p.Write16(CardRegister::kCurrentVolume, 0xE000);
                                                  }},
                                         HeldCase{
                                             "FewerActiveVoices",
                                             [](CardPorts& p) { p.Write8(CardRegister::kActiveVoices, 0xC0 | 13); }},
                                         HeldCase{"Reset",
                                                  [](CardPorts& p) {
                                                    p.WriteReset({0, 1, 3});
                                                  }}),
                         CaseName());

}  // namespace
}  // namespace mireldan::gf1
