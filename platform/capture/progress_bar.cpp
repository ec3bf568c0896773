/*
 * Update turns a count into a percentage and redraws the line only when that changes; Done ends a
 * line that was drawn.
 */
#include "platform/capture/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace mireldan {
namespace {

constexpr int kBarWidth = 40;

}  // namespace

// A total of at least 1 keeps the division in Update from dividing by zero.
ProgressBar::ProgressBar(uint64_t total) : total_(std::max<uint64_t>(total, 1)), shown_(isatty(STDERR_FILENO)) {}

void ProgressBar::Update(uint64_t done) {
  if (!shown_) return;
  // A count past the total stays at 100%.
  const int percent = static_cast<int>(std::min(done, total_) * 100 / total_);
  if (percent == last_percent_) return;
  last_percent_ = percent;
  Draw(done);
}

void ProgressBar::Draw(uint64_t done) {
  const int filled = last_percent_ * kBarWidth / 100;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // At the pace so far.
  const double left = done ? seconds * double(total_ - std::min(done, total_)) / double(done) : 0;
  std::fprintf(stderr, "\r[%s%s] %3d%%  frame %llu of %llu  %.1f s, %.0f s left ", std::string(filled, '#').c_str(),
               std::string(kBarWidth - filled, ' ').c_str(), last_percent_, static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(total_), seconds, left);
  std::fflush(stderr);
}

void ProgressBar::Done() {
  if (shown_ && last_percent_ >= 0) std::fputc('\n', stderr);
}

}  // namespace mireldan
