#pragma once
// A progress bar on standard error while it is a terminal; nothing otherwise.
#include <chrono>
#include <cstdint>

namespace mireldan {

class ProgressBar {
 public:
  explicit ProgressBar(uint64_t total);
  void Update(uint64_t done);
  // Ends the bar's line.
  void Done();

 private:
  void Draw(uint64_t done);

  uint64_t total_;
  bool shown_;
  int last_percent_ = -1;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace mireldan
