/*
 * Logs mode sets and retraces in order of arrival, each before the text screen or the observer
 * acts on it.
 */
#include "platform/capture/recording_screen.h"

namespace mireldan {

void RecordingScreen::ModeSet(VideoMode mode, Picoseconds when) {
  events_.push_back({ScreenEvent::Kind::kModeSet, mode, when});
  if (mode == VideoMode::kText && text_) text_->Clear();
}

void RecordingScreen::Retrace(const VgaFrame& frame) {
  events_.push_back({ScreenEvent::Kind::kRetrace, frame.mode, frame.shown_at});
  if (observer_) observer_(frame);
}

}  // namespace mireldan
