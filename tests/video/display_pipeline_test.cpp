/*
 * Runs the display code against a modelled VGA on a port bus and checks port order, frame timing,
 * palette upload, screen copies and frame buffer allocation. Tests that need the hardware build a
 * fresh Machine, set the effect mode, call the code and read the registers, DAC, display memory or
 * clock back. Two tests log the traffic through a RecordingBus instead, since the final register
 * values cannot show the order of the writes. The mode has to be set before the timing is tuned,
 * because tuning starts from the register values that the mode set leaves.
 */
#include "video/display_pipeline.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/host/heap_memory.h"
#include "platform/time/virtual_clock.h"
#include "platform/vga/vga.h"
#include "tests/support/recording_bus.h"

namespace mireldan {
namespace {

// Member order matters: vga is built from clock, and video from bus, vga and memory, so each has
// to stand below what it refers to. The constructor body runs after the members exist, which lets
// it attach the VGA to a finished bus.
struct Machine {
  Machine() { vga.Attach(bus); }
  VirtualClock clock;
  PortBus bus;
  Vga vga{clock, nullptr};
  HeapMemory memory;
  VideoHardware video{bus, vga, memory};
};

TEST(TuneTimingTest, PortTrafficInOrder) {
  Machine m;
  m.vga.SetVideoMode(VideoMode::kEffect);
  // Wraps the machine's bus, so accesses are logged and still reach the VGA. The read in log[1]
  // can then return the real register value.
  RecordingBus bus(&m.bus);
  TuneTiming(bus);
  const auto& log = bus.Log();
  // Three accesses lift the write lock, one sets port 0x3C2, and 23 index and data pairs follow:
  // 50 in all. Pair k starts at log[4 + 2k].
  ASSERT_EQ(log.size(), 3u + 1 + 23 * 2);
  EXPECT_EQ(log[0], (PortAccess{0x3D4, IoWidth::kByte, 0x11, IoDirection::kWrite}));
  EXPECT_EQ(log[1], (PortAccess{0x3D5, IoWidth::kByte, 0x8E, IoDirection::kRead}));  // the BIOS value
  // The value just read with bit 7 cleared: 0x8E & 0x7F = 0x0E. That bit write-protects CRTC
  // registers 0 to 7, so it has to go before the totals are written.
  EXPECT_EQ(log[2], (PortAccess{0x3D5, IoWidth::kByte, 0x0E, IoDirection::kWrite}));
  EXPECT_EQ(log[3], (PortAccess{0x3C2, IoWidth::kByte, 0x63, IoDirection::kWrite}));
  EXPECT_EQ(log[4], (PortAccess{0x3D4, IoWidth::kByte, 0x00, IoDirection::kWrite}));
  EXPECT_EQ(log[5], (PortAccess{0x3D5, IoWidth::kByte, 0x60, IoDirection::kWrite}));
  // Pair 11, at 4 + 2 * 11 = 26, writes register 0x11 a second time. Its value 0x8C has bit 7 set,
  // so the lock is back on once the registers below it are done.
  EXPECT_EQ(log[26], (PortAccess{0x3D4, IoWidth::kByte, 0x11, IoDirection::kWrite}));
  EXPECT_EQ(log[27], (PortAccess{0x3D5, IoWidth::kByte, 0x8C, IoDirection::kWrite}));
  EXPECT_EQ(log[log.size() - 2], (PortAccess{0x3CE, IoWidth::kByte, 0x06, IoDirection::kWrite}));
  EXPECT_EQ(log.back(), (PortAccess{0x3CF, IoWidth::kByte, 0x05, IoDirection::kWrite}));
}

// The refresh comes out of the registers: 808 dots x 524 lines at 25.175 MHz.
TEST(TuneTimingTest, EffectModeRunsAt5946Hz) {
  Machine m;
  EXPECT_NEAR(m.vga.Timing().RefreshHz(), 70.087, 0.001);  // the text mode the program starts in
  m.vga.SetVideoMode(VideoMode::kEffect);
  EXPECT_NEAR(m.vga.Timing().RefreshHz(), 70.086, 0.001);  // mode 0x13 as the BIOS leaves it
  TuneTiming(m.bus);
  const VgaTiming timing = m.vga.Timing();
  EXPECT_EQ(timing.dot_clock_hz, 25'175'000u);
  EXPECT_EQ(timing.dots_per_line, 808u);
  EXPECT_EQ(timing.lines_per_frame, 524u);
  EXPECT_EQ(timing.retrace_start_line, 442u);
  EXPECT_EQ(timing.retrace_end_line, 444u);
  EXPECT_NEAR(timing.RefreshHz(), 59.46, 0.005);
  // Against what the BIOS set, only the horizontal total and the vertical
  // timing differ; the rest repeats it.
  Machine bios;
  // This machine gets the mode set without TuneTiming and serves as the baseline.
  bios.vga.SetVideoMode(VideoMode::kEffect);
  for (int index = 0; index < 0x18; ++index) {
    const bool changed = index == 0x00 || index == 0x06 || index == 0x07 || index == 0x10 || index == 0x11 ||
                         index == 0x15 || index == 0x16;
    // Comparing two booleans checks both directions: a listed register that kept its value fails
    // just as an unlisted one that changed.
    EXPECT_EQ(m.vga.Crtc(static_cast<uint8_t>(index)) != bios.vga.Crtc(static_cast<uint8_t>(index)), changed)
        << "CRTC " << index;
  }
}

// Without lifting the lock first, the horizontal and vertical totals stay.
TEST(TuneTimingTest, LockedRegistersIgnoreWrites) {
  Machine m;
  m.vga.SetVideoMode(VideoMode::kEffect);
  for (const VgaRegisterWrite& write : kModeTiming) {
    // An entry without an index port does not fit the index and data pair written below.
    if (write.index_port == 0) continue;
    m.bus.Out8(write.index_port, write.index);
    m.bus.Out8(static_cast<uint16_t>(write.index_port + 1), write.value);
  }
  // The mode set's own value. Had the write gone through, this would read 0x60, the value
  // TuneTiming sends to register 0x00.
  EXPECT_EQ(m.vga.Crtc(0x00), 0x5F);
  EXPECT_EQ(m.vga.Crtc(0x06), 0xBF);
  EXPECT_NE(m.vga.Timing().lines_per_frame, 524u);
}

TEST(WaitRetraceTest, ConsecutiveCallsAreOneFrameApart) {
  Machine m;
  // Leaves the tuned timing in place, so the 442 lines and 808 dots used below apply.
  SetEffectMode(m.video);
  const VgaTiming timing = m.vga.Timing();
  const double frame_ps = 1e12 / timing.RefreshHz();
  WaitRetrace(m.bus);
  const Picoseconds first = m.clock.Now();
  // The first retrace of the mode is at line 442.
  EXPECT_NEAR(static_cast<double>(first), 442 * 808 * 1e12 / 25.175e6, 1.0);
  // Called again at once, during that retrace, it waits for the next one.
  WaitRetrace(m.bus);
  EXPECT_NEAR(static_cast<double>(m.clock.Now() - first), frame_ps, 1.0);
  // With the call above this makes 3599 frames after the first retrace, about a minute. A
  // tolerance of 2 ps over that span means rounding may not add up from frame to frame.
  for (int n = 0; n < 3598; ++n) WaitRetrace(m.bus);
  EXPECT_NEAR(static_cast<double>(m.clock.Now() - first), 3599 * frame_ps, 2.0);
}

TEST(UploadPaletteTest, IndexBeforeEveryEntry) {
  Palette palette{};
  // Red, green and blue run at different rates, so swapped components would show: entry 100 is
  // {36, 50, 25}. The mask keeps them within the DAC's six bits.
  for (int n = 0; n < 256; ++n) palette[n] = {uint8_t(n & 63), uint8_t((n >> 1) & 63), uint8_t((n >> 2) & 63)};
  RecordingBus bus;
  UploadPalette(bus, palette);
  ASSERT_EQ(bus.Log().size(), 1024u);
  for (int n = 0; n < 256; ++n) {
    const PortAccess* a = &bus.Log()[4 * n];
    EXPECT_EQ(a[0], (PortAccess{0x3C8, IoWidth::kByte, uint16_t(n), IoDirection::kWrite}));
    EXPECT_EQ(a[1], (PortAccess{0x3C9, IoWidth::kByte, palette[n].red, IoDirection::kWrite}));
    EXPECT_EQ(a[2], (PortAccess{0x3C9, IoWidth::kByte, palette[n].green, IoDirection::kWrite}));
    EXPECT_EQ(a[3], (PortAccess{0x3C9, IoWidth::kByte, palette[n].blue, IoDirection::kWrite}));
  }
}

TEST(UploadPaletteTest, BaseColoursAfterTheModeSetAndAllElseBlack) {
  Machine m;
  SetEffectMode(m.video);
  Palette palette{};
  // Entries from 16 up stay zero from the initialiser and are uploaded as black.
  for (int n = 0; n < 16; ++n) palette[n] = BaseColours[n];
  UploadPalette(m.bus, palette);
  for (int n = 0; n < 256; ++n) {
    const DacEntry& shown = m.vga.Dac()[n];
    const PaletteEntry expected = n < 16 ? BaseColours[n] : PaletteEntry{0, 0, 0};
    EXPECT_EQ((PaletteEntry{shown.red, shown.green, shown.blue}), expected) << n;
  }
}

TEST(CopyToScreenTest, LastCopyWinsWholly) {
  Machine m;
  SetEffectMode(m.video);
  auto frame = std::make_unique<Picture>();
  auto picture = std::make_unique<Picture>();
  // Two different patterns, so bytes left over from the first copy can be told from the second.
  // The second pattern runs from 1 to 251 and is never 0.
  for (int i = 0; i < kScreenBytes; ++i) {
    (*frame)[i] = static_cast<uint8_t>(i * 7);
    (*picture)[i] = static_cast<uint8_t>(i % 251 + 1);
  }
  CopyToScreen(m.vga, *frame);
  CopyToScreen(m.vga, *picture);
  EXPECT_TRUE(std::equal(picture->begin(), picture->end(), m.vga.VideoMemory()));
}

TEST(FrameBufferTest, AllocationFailsWhenMemoryIsShort) {
  HeapMemory memory;
  // One byte less than the 320 * 200 = 64000 a frame buffer takes; the next budget is exactly
  // enough.
  memory.SetBudget(63999);
  EXPECT_EQ(AllocateFrameBuffer(memory), nullptr);
  memory.SetBudget(64000);
  FrameBuffer* frame = AllocateFrameBuffer(memory);
  ASSERT_NE(frame, nullptr);
  ReleaseFrameBuffer(memory, frame);
}

}  // namespace
}  // namespace mireldan
