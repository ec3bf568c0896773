/*
 * Circulates a fixed set of blocks between two queues. Push copies into the one block outside
 * them, Send trades it for an empty one when full, and Run gives it to the taker, clears it and
 * returns it. The lock guards the queues and the closed flag, not a block's frames.
 */
#include "engine/frame_pipe.h"

#include <algorithm>

namespace mireldan {

FramePipe::FramePipe(Taker take) : take_(std::move(take)) {
  for (Block& block : blocks_) {
    block.reserve(kBlockFrames);
    empty_.push_back(&block);
  }
  filling_ = empty_.front();
  empty_.pop_front();
  thread_ = std::thread(&FramePipe::Run, this);
}

FramePipe::~FramePipe() { Close(); }

void FramePipe::Push(const gf1::StereoFrame* frames, size_t count) {
  while (count) {
    const size_t n = std::min(count, kBlockFrames - filling_->size());
    filling_->insert(filling_->end(), frames, frames + n);
    frames += n;
    count -= n;
    if (filling_->size() == kBlockFrames) Send();
  }
}

void FramePipe::Send() {
  std::unique_lock hold(lock_);
  full_.push_back(filling_);
  changed_.notify_all();
  // With no empty block left the producer waits here, so a slow taker holds it back.
  changed_.wait(hold, [this] { return !empty_.empty(); });
  filling_ = empty_.front();
  empty_.pop_front();
}

void FramePipe::Close() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard hold(lock_);
    if (!filling_->empty()) full_.push_back(filling_);
    // Push needs a block to fill, so it must not follow Close.
    filling_ = nullptr;
    closed_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FramePipe::Run() {
  std::unique_lock hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return !full_.empty() || closed_; });
    // Closing ends the thread only after the full queue has drained.
    if (full_.empty()) return;
    Block* block = full_.front();
    full_.pop_front();
    hold.unlock();
    take_(block->data(), block->size());
    block->clear();
    hold.lock();
    empty_.push_back(block);
    changed_.notify_all();
  }
}

}  // namespace mireldan
