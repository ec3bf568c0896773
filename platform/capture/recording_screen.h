#pragma once
// A screen that remembers what it was shown: every mode set and every retrace
// with its time, and hands each frame to an observer (a test, a writer).
#include <functional>
#include <vector>

#include "platform/capture/text_screen.h"
#include "platform/vga/vga.h"

namespace mireldan {

struct ScreenEvent {
  enum class Kind : uint8_t { kModeSet, kRetrace } kind;
  VideoMode mode;
  Picoseconds when;  // the mode set, or the start of the period the frame was shown
};

class RecordingScreen final : public Screen {
 public:
  // The text screen is cleared by a text mode set, as the BIOS clears it.
  explicit RecordingScreen(TextScreen* text = nullptr) : text_(text) {}

  void OnFrame(std::function<void(const VgaFrame&)> observer) { observer_ = std::move(observer); }
  void ModeSet(VideoMode mode, Picoseconds when) override;
  void Retrace(const VgaFrame& frame) override;

  const std::vector<ScreenEvent>& Events() const { return events_; }

 private:
  TextScreen* text_;
  std::function<void(const VgaFrame&)> observer_;
  std::vector<ScreenEvent> events_;
};

}  // namespace mireldan
