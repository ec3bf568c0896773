#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "assets/pictures.h"
#include "intro/closing_text.h"
#include "intro/intro.h"
#include "platform/capture/frame_png.h"
#include "platform/capture/recording_screen.h"
#include "platform/host/in_memory_files.h"
#include "platform/vga/vga.h"
#include "tests/intro/show_rig.h"
#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

// The whole show against a recording screen and a text screen; without a
// module file it takes its silent path. MIRELDAN_TEST_FRAMES=DIR:1,120,3601
// writes those effect-mode frames (counted from 1 at the first retrace of the
// mode) as PNGs. With `card_from_environment` the card sits where ULTRASND
// puts it.
struct Show {
  explicit Show(bool card_from_environment = false) : rig(files, card_from_environment) {
    rig.screen.OnFrame([this](const VgaFrame& frame) { Observe(frame); });
    if (const char* setting = std::getenv("MIRELDAN_TEST_FRAMES")) {
      std::string s = setting;
      const auto colon = s.find(':');
      frame_dir = s.substr(0, colon);
      std::stringstream list(s.substr(colon + 1));
      for (std::string n; std::getline(list, n, ',');) frames_to_write.push_back(std::stoi(n));
    }
  }
  void Observe(const VgaFrame& frame) {
    if (frame.mode != VideoMode::kEffect) return;
    ++effect_frames;
    for (int n = 225; n < 256; ++n)
      if (!((*frame.dac)[n] == DacEntry{0, 0, 0})) ++unlit_entries_lit;
    if (on_frame) on_frame(effect_frames, frame);
    for (int n : frames_to_write)
      if (n == effect_frames)
        WriteFramePng(frame_dir + "/frame" + std::to_string(n) + ".png", frame.memory, *frame.dac);
  }
  int CountRetraces(VideoMode mode) const {
    int count = 0;
    for (const ScreenEvent& e : rig.screen.Events()) count += e.kind == ScreenEvent::Kind::kRetrace && e.mode == mode;
    return count;
  }

  InMemoryFiles files;
  ShowRig rig;
  int effect_frames = 0;
  int unlit_entries_lit = 0;
  std::function<void(int, const VgaFrame&)> on_frame;
  std::string frame_dir;
  std::vector<int> frames_to_write;
};

TEST(ShowTest, RunsEveryPhaseInOrderAndEndsWithTheClosingText) {
  auto show = std::make_unique<Show>();
  for (int row = 0; row < 25; ++row)
    show->rig.text.Type("C:\\> old screen line " + std::to_string(row)), show->rig.text.NewLine();
  const uint32_t lines_before = show->rig.text.NewLines();
  ASSERT_EQ(show->rig.Run(), 0);

  // One retrace before the scroll-away, then one per line feed.
  EXPECT_EQ(show->CountRetraces(VideoMode::kText), 1 + kScrollAwayLines);
  EXPECT_EQ(show->rig.text.NewLines() - lines_before, uint32_t(kScrollAwayLines + ClosingText.size()));
  // The effect, the hold and the fade.
  EXPECT_EQ(show->rig.state.FramesLeft, 0);
  EXPECT_EQ(show->CountRetraces(VideoMode::kEffect), 3600 + kHoldRetraces + 64);
  EXPECT_EQ(show->unlit_entries_lit, 0);

  const auto& events = show->rig.screen.Events();
  std::vector<VideoMode> modes;
  for (const ScreenEvent& e : events)
    if (e.kind == ScreenEvent::Kind::kModeSet) modes.push_back(e.mode);
  EXPECT_EQ(modes, (std::vector<VideoMode>{VideoMode::kEffect, VideoMode::kText}));

  // The closing text stands on a cleared screen, the cursor on line 12.
  for (int row = 0; row < 25; ++row) {
    const std::string expected = row < 11 ? std::string(ClosingText[row]) : "";
    EXPECT_EQ(show->rig.text.Row(row), expected) << "row " << row;
  }
  EXPECT_EQ(show->rig.text.Row(2), "\"MIRELDAN\"");
  EXPECT_EQ(show->rig.text.CursorRow(), 11);
  EXPECT_EQ(show->rig.text.CursorColumn(), 0);

  // 52 text frames at 70.087 Hz, then 3965 at 59.46 Hz.
  const double seconds = double(show->rig.clock.Now()) / 1e12;
  const double text_hz = 28.322e6 / (900 * 449), effect_hz = 25.175e6 / (808 * 524);
  EXPECT_NEAR(seconds, 52 / text_hz + 3965 / effect_hz, 1 / effect_hz);
}

TEST(ShowTest, FramesShowPlasmaLogoThenThePictureThenTheFade) {
  auto show = std::make_unique<Show>();
  int picture_frames = 0, black_frames = 0;
  show->on_frame = [&](int n, const VgaFrame& frame) {
    const bool is_picture = std::equal(ClosingPicture.begin(), ClosingPicture.end(), frame.memory);
    if (n == 1) {
      EXPECT_TRUE(std::all_of(frame.memory, frame.memory + kScreenBytes, [](uint8_t p) { return p == 0; }));
    }
    // Each frame is copied just after a retrace and caught at the next one;
    // the picture replaces the last effect frame before that frame's retrace.
    if (n >= 2 && n <= 3600) {
      EXPECT_FALSE(is_picture) << n;
      // The plasma's cells carry 16..144; the logo's texels 1..15 lie over it.
      EXPECT_GE(frame.memory[0], 16);
    }
    if (n > 3600) {
      EXPECT_TRUE(is_picture) << n;
      ++picture_frames;
      bool black = true;
      for (const DacEntry& e : *frame.dac) black &= e == DacEntry{0, 0, 0};
      black_frames += black;
    }
  };
  ASSERT_EQ(show->rig.Run(), 0);
  EXPECT_EQ(picture_frames, kHoldRetraces + 64);
  // The last fade step is uploaded after the final retrace; up to it, the
  // palette still holds light.
  EXPECT_EQ(black_frames, 0);
  for (const DacEntry& e : show->rig.vga.Dac()) EXPECT_EQ(e, (DacEntry{0, 0, 0}));
}

TEST(ShowTest, AKeyEndsTheEffectWithoutBeingTaken) {
  struct Case {
    uint32_t key_poll;
    int frames;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{100, 100}}) {
    auto show = std::make_unique<Show>();
    show->rig.text.KeyFromPoll(c.key_poll);
    ASSERT_EQ(show->rig.Run(), 0);
    EXPECT_EQ(show->rig.state.FramesLeft, kFrameBudget - c.frames) << "key at poll " << c.key_poll;
    EXPECT_EQ(show->CountRetraces(VideoMode::kEffect), c.frames + kHoldRetraces + 64);
    EXPECT_EQ(show->rig.text.Polls(), uint32_t(c.frames));
    EXPECT_EQ(show->rig.text.Row(3), ClosingText[3]);
  }
}

TEST(ShowTest, NoFrameBufferEndsWith203InTextMode) {
  auto show = std::make_unique<Show>();
  show->rig.text.Type("C:\\> MIRELDAN");
  show->rig.memory.SetBudget(63999);
  EXPECT_EQ(show->rig.Run(), kExitNoFrameBuffer);
  EXPECT_EQ(show->CountRetraces(VideoMode::kEffect), 0);
  EXPECT_EQ(show->rig.vga.Mode(), VideoMode::kText);
  EXPECT_TRUE(show->rig.screen.Events().size() == size_t(1 + kScrollAwayLines));
  EXPECT_EQ(show->rig.text.NewLines(), uint32_t(kScrollAwayLines));  // no closing text
  EXPECT_EQ(show->rig.player.MusicPlaying(), 0);
}

// A short song of a looped sample, a note every 4 rows in turn on the channels.
std::vector<uint8_t> Song() {
  ModuleBuilder module;
  module.Sample(1, {.words = 1000, .loop_start = 0, .loop_length = 1000});
  for (int row = 0; row < 64; row += 4) module.Note(0, row, row / 4 % 4, {1, uint16_t(214 + 2 * row), 0, 0});
  return module.Bytes();
}

// With or without the music, the picture, its timing and the text are the same.
TEST(ShowTest, PlaysTheModuleWithTheShowAndTheSameShowWithout) {
  auto silent = std::make_unique<Show>();
  ASSERT_EQ(silent->rig.Run(), 0);
  EXPECT_EQ(silent->rig.player.ModuleLoaded(), 0);
  EXPECT_EQ(silent->rig.player.State().InterruptCount, 0u);
  EXPECT_EQ(silent->rig.LoudFrames(), 0u);

  auto show = std::make_unique<Show>();
  show->files.Add("kel-chip.mod", Song());
  Picoseconds started = 0;
  show->on_frame = [&](int n, const VgaFrame&) {
    if (n == 1) started = show->rig.clock.Now();
    EXPECT_EQ(show->rig.player.MusicPlaying(), 1) << n;
  };
  ASSERT_EQ(show->rig.Run(), 0);
  EXPECT_EQ(show->rig.player.MusicPlaying(), 0);  // stopped at the end
  EXPECT_EQ(show->rig.clock.Now(), silent->rig.clock.Now());
  EXPECT_EQ(show->CountRetraces(VideoMode::kEffect), 3600 + kHoldRetraces + 64);
  EXPECT_EQ(show->rig.screen.Events().size(), silent->rig.screen.Events().size());
  for (int row = 0; row < 25; ++row) EXPECT_EQ(show->rig.text.Row(row), silent->rig.text.Row(row));
  // The timer served every period from the start of the music to its end:
  // more than the effect's 66.7 s at 1193182 / 1193 a second.
  const double effect_seconds = double(show->rig.clock.Now() - started) / 1e12;
  EXPECT_GT(show->rig.player.State().InterruptCount, uint32_t(effect_seconds * 1193182 / 1193));
  EXPECT_EQ(show->rig.machine.Timer().controller.LostRequests(), 0u);
  // The card sounded through most of it.
  EXPECT_GT(double(show->rig.LoudFrames()), 0.9 * effect_seconds * 30870);
}

TEST(ShowTest, TheCardSitsWhereUltrasndPointsThePlayer) {
  setenv("ULTRASND", "240,1,1,11,7", 1);  // as the user's shell sets it
  auto show = std::make_unique<Show>(true);
  show->files.Add("kel-chip.mod", Song());
  show->rig.text.KeyFromPoll(100);
  ASSERT_EQ(show->rig.Run(), 0);
  EXPECT_EQ(show->rig.machine.Card().Base(), 0x240);
  EXPECT_EQ(*show->rig.player.Info().CardPort, 0x240);
  EXPECT_GT(show->rig.LoudFrames(), 30870u);
}

}  // namespace
}  // namespace mireldan
