// The intro's module as a peer player reads it: a 4-channel module that plays
// long enough for the show.
#include <gtest/gtest.h>
#include <xmp.h>

#include <fstream>
#include <iterator>
#include <string>

namespace mireldan {
namespace {

const std::string kModule = MIRELDAN_MODULE;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KelChip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    ASSERT_EQ(xmp_load_module(context_, kModule.c_str()), 0);
    xmp_get_module_info(context_, &info_);
  }
  void TearDown() override {
    xmp_release_module(context_);
    xmp_free_context(context_);
  }

  xmp_context context_ = xmp_create_context();
  xmp_module_info info_{};
};

TEST_F(KelChip, ReadsFourChannelsWithTheMkSignature) {
  EXPECT_EQ(info_.mod->chn, 4);
  EXPECT_NE(std::string(info_.mod->type).find("M.K."), std::string::npos) << info_.mod->type;
  EXPECT_EQ(ReadFile(kModule).substr(1080, 4), "M.K.");
}

// Time as the peer plays it, frame by frame, up to the moment the song loops.
TEST_F(KelChip, PlaysAtLeastSeventySecondsBeforeItLoops) {
  ASSERT_EQ(xmp_start_player(context_, 44100, 0), 0);
  xmp_frame_info frame{};
  long long played_us = 0;
  constexpr long long kGiveUpUs = 600'000'000;
  while (played_us < kGiveUpUs && xmp_play_frame(context_) == 0) {
    xmp_get_frame_info(context_, &frame);
    if (frame.loop_count > 0) break;
    played_us += frame.frame_time;
  }
  xmp_end_player(context_);
  EXPECT_GT(frame.loop_count, 0) << "never looped";
  EXPECT_GE(played_us, 70'000'000) << "loops after " << played_us / 1000 << " ms";
}

}  // namespace
}  // namespace mireldan
