#pragma once
// Every frame as a PNG in a directory, 000001.png on, with frames.tsv listing
// each file's mode and its start and end in picoseconds. The PNGs are
// compressed on worker threads; the directory appears under its name only
// once it is complete.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/shown_frame.h"
#include "platform/host/pending_path.h"

namespace mireldan {

class FrameDirectory final : public FrameSink {
 public:
  static std::unique_ptr<FrameDirectory> Open(const std::string& path, std::string& error);
  ~FrameDirectory() override;

  void Take(const ShownFrame& frame) override;
  // Waits for the workers, writes the listing and moves the directory into place.
  bool Close(std::string& error);

 private:
  struct Job {
    std::string path;
    int width, height;
    std::vector<uint8_t> pixels;
    DacColours colours;
  };
  explicit FrameDirectory(PendingPath directory);
  void Work();
  void Stop();

  PendingPath directory_;
  std::string listing_ = "file\tmode\tstart_ps\tend_ps\n";
  uint64_t count_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  int failure_ = 0;  // errno of the first write that failed
  std::vector<std::thread> workers_;
};

}  // namespace mireldan
