// Frames pushed in pieces of any size arrive on the other thread whole and
// in order, however the pieces fall across the pipe's blocks.
#include "engine/frame_pipe.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace mireldan {
namespace {

TEST(FramePipeTest, DeliversEveryFrameInOrderOnItsOwnThread) {
  std::vector<gf1::StereoFrame> sent, taken;
  std::thread::id taker;
  {
    FramePipe pipe([&](const gf1::StereoFrame* frames, size_t count) {
      taker = std::this_thread::get_id();
      taken.insert(taken.end(), frames, frames + count);
    });
    // Several blocks' worth in pieces that never line up with a block.
    std::vector<gf1::StereoFrame> piece;
    for (int n = 0; sent.size() < 100'000; ++n) {
      piece.resize(1 + n * 7919 % 5000);
      for (auto& frame : piece) {
        frame = {static_cast<int16_t>(sent.size()), static_cast<int16_t>(sent.size() >> 16)};
        sent.push_back(frame);
      }
      pipe.Push(piece.data(), piece.size());
    }
    pipe.Close();
    EXPECT_EQ(taken.size(), sent.size());  // all of it once Close returns
    pipe.Close();                          // a second close is harmless
  }
  EXPECT_TRUE(taken == sent);
  EXPECT_NE(taker, std::this_thread::get_id());
}

TEST(FramePipeTest, ADestroyedPipeHandsOnWhatWasPushed) {
  std::vector<gf1::StereoFrame> taken;
  {
    FramePipe pipe(
        [&](const gf1::StereoFrame* frames, size_t count) { taken.insert(taken.end(), frames, frames + count); });
    const gf1::StereoFrame frames[3] = {{1, 2}, {3, 4}, {5, 6}};
    pipe.Push(frames, 3);
  }
  EXPECT_EQ(taken.size(), 3u);
}

}  // namespace
}  // namespace mireldan
