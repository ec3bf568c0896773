#include "platform/vga/vga.h"

#include <gtest/gtest.h>

#include "platform/capture/recording_screen.h"
#include "platform/time/virtual_clock.h"

namespace mireldan {
namespace {

TEST(VgaTest, DacWritesAutoIncrementAndKeepSixBits) {
  VirtualClock clock;
  PortBus bus;
  Vga vga(clock, nullptr);
  vga.Attach(bus);
  bus.Out8(0x3C8, 254);
  for (uint8_t v : {1, 2, 3, 0x7F, 5, 6, 7}) bus.Out8(0x3C9, v);
  EXPECT_EQ(vga.Dac()[254], (DacEntry{1, 2, 3}));
  EXPECT_EQ(vga.Dac()[255], (DacEntry{0x3F, 5, 6}));
  EXPECT_EQ(vga.Dac()[0].red, 7);  // the index wraps
  bus.Out8(0x3C7, 254);
  EXPECT_EQ(bus.In8(0x3C9), 1);
  EXPECT_EQ(bus.In8(0x3C9), 2);
}

TEST(VgaTest, UnclaimedPortsReadOpenBus) {
  PortBus bus;
  EXPECT_EQ(bus.In8(0x3DA), 0xFF);
  EXPECT_EQ(bus.In16(0x220), 0xFFFF);
  bus.Out8(0x3C8, 1);  // swallowed
}

// Each retrace hands the screen what was on display memory during the period
// before it, stamped with the period's start.
TEST(VgaTest, RetraceShowsThePeriodThatEnded) {
  VirtualClock clock;
  PortBus bus;
  TextScreen text;
  RecordingScreen screen(&text);
  Vga vga(clock, &screen);
  vga.Attach(bus);
  std::vector<uint8_t> first_pixels;
  screen.OnFrame([&](const VgaFrame& frame) { first_pixels.push_back(frame.memory[0]); });
  vga.SetVideoMode(VideoMode::kEffect);
  auto wait = [&] {
    while (bus.In8(0x3DA) & 8) {
    }
    while (!(bus.In8(0x3DA) & 8)) {
    }
  };
  wait();
  vga.VideoMemory()[0] = 42;
  wait();
  ASSERT_EQ(first_pixels, (std::vector<uint8_t>{0, 42}));
  const auto& events = screen.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, ScreenEvent::Kind::kModeSet);
  EXPECT_EQ(events[1].when, 0u);  // the first period began at the mode set
  EXPECT_GT(events[2].when, 0u);
}

}  // namespace
}  // namespace mireldan
