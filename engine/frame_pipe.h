#pragma once
// Frames handed from the thread that makes them to a thread that takes them
// on (resampling, writing a file), in large blocks and in order, so that the
// stages of a render run side by side.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gf1/stereo_frame.h"

namespace mireldan {

class FramePipe {
 public:
  using Taker = std::function<void(const gf1::StereoFrame* frames, size_t count)>;

  // take runs on the pipe's own thread.
  explicit FramePipe(Taker take);
  // Closes the pipe if Close has not.
  ~FramePipe();
  FramePipe(const FramePipe&) = delete;
  FramePipe& operator=(const FramePipe&) = delete;

  void Push(const gf1::StereoFrame* frames, size_t count);
  // Hands on what is left and returns once everything pushed has been taken.
  void Close();

 private:
  static constexpr size_t kBlockFrames = 16384;
  static constexpr size_t kBlocks = 4;  // in the pipe at once, bounding what runs ahead
  using Block = std::vector<gf1::StereoFrame>;

  void Send();
  void Run();

  Taker take_;
  std::array<Block, kBlocks> blocks_;
  Block* filling_ = nullptr;  // the producer's, outside the queues
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Block*> full_, empty_;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace mireldan
