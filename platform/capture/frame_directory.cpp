/*
 * Writes frames as numbered PNGs through a bounded queue served by one to four worker threads.
 * Take names the frame, adds its line to the listing and queues a copy; Work takes jobs off and
 * compresses them outside the lock. The first failure is kept in failure_, and Close, after
 * joining the workers, either reports it or writes the listing and commits the directory.
 */
#include "platform/capture/frame_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/capture/frame_png.h"

namespace mireldan {
namespace {

// Enough frames in flight to keep the workers busy, few enough to bound memory.
constexpr size_t kQueuedFrames = 64;

}  // namespace

std::unique_ptr<FrameDirectory> FrameDirectory::Open(const std::string& path, std::string& error) {
  std::optional<PendingPath> directory = PendingPath::Directory(path, error);
  if (!directory) return nullptr;
  return std::unique_ptr<FrameDirectory>(new FrameDirectory(std::move(*directory)));
}

FrameDirectory::FrameDirectory(PendingPath directory) : directory_(std::move(directory)) {
  // The show itself needs little of its thread once the frames come faster
  // than they are compressed.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (unsigned n = 0; n < workers; ++n) workers_.emplace_back(&FrameDirectory::Work, this);
}

FrameDirectory::~FrameDirectory() { Stop(); }

void FrameDirectory::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void FrameDirectory::Work() {
  for (;;) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Tests the queue, not stopping_, so that jobs queued before the stop are still written.
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    // Take and the workers wait on one condition variable, so notify_one could wake a worker when
    // it is Take that waits for room.
    changed_.notify_all();
    // Cleared so that an old value is not taken for this failure; EIO stands in when none was set.
    errno = 0;
    if (!WriteFramePng(job.path, job.pixels.data(), job.width, job.height, job.colours)) {
      const int failure = errno ? errno : EIO;
      std::lock_guard relock(mutex_);
      if (!failure_) failure_ = failure;
    }
  }
}

void FrameDirectory::Take(const ShownFrame& frame) {
  char name[16];
  std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(++count_));
  listing_ += std::string(name) + (frame.mode == VideoMode::kEffect ? "\teffect\t" : "\ttext\t") +
              std::to_string(frame.start) + "\t" + std::to_string(frame.end) + "\n";
  // Pixels and colours are copied, as the caller's buffers may hold another frame by the time a
  // worker gets to the job.
  Job job{directory_.Temporary() + "/" + name, frame.width, frame.height,
          std::vector<uint8_t>(frame.pixels, frame.pixels + size_t(frame.width) * frame.height), *frame.colours};
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.size() < kQueuedFrames; });
  if (failure_) return;
  jobs_.push_back(std::move(job));
  lock.unlock();
  changed_.notify_all();
}

bool FrameDirectory::Close(std::string& error) {
  Stop();
  if (!failure_) {
    errno = 0;
    std::ofstream listing(directory_.Temporary() + "/frames.tsv", std::ios::binary);
    listing << listing_;
    // Closed before the test, since buffered text may be written only here, and fail.
    listing.close();
    if (!listing) failure_ = errno ? errno : EIO;
  }
  if (failure_) {
    error = "cannot write the frames into " + directory_.Final() + ": " + std::strerror(failure_);
    return false;
  }
  return directory_.Commit(error);
}

}  // namespace mireldan
