/*
 * Gives each refresh period a start and an end time and sends its picture to the sinks. Retrace
 * normally emits the frame the VGA hands it; if ModeChanging has saved a picture since the last
 * retrace, it emits that instead. Finish reads the status port until no picture is held, then
 * emits the last one up to the given time.
 */
#include "platform/capture/frame_recorder.h"

#include <cstring>

namespace mireldan {
namespace {

constexpr uint16_t kInputStatus = 0x3DA;

}  // namespace

FrameRecorder::FrameRecorder(HostClock& clock, TextScreen& text, const TextRaster& raster)
    : clock_(clock), text_(text), raster_(raster), text_pixels_(size_t{TextRaster::kWidth} * TextRaster::kHeight) {}

// The result points at display memory or at text_pixels_, which the next text snapshot overwrites;
// its times are left 0 for the caller to set.
ShownFrame FrameRecorder::Snapshot(VideoMode mode, const uint8_t* memory, const DacColours* dac) {
  if (mode == VideoMode::kEffect) return {0, 0, mode, 320, 200, memory, dac};
  raster_.Draw(text_, text_pixels_.data());
  return {0, 0, mode, TextRaster::kWidth, TextRaster::kHeight, text_pixels_.data(), &TextRaster::Colours()};
}

void FrameRecorder::Emit(const ShownFrame& frame) {
  ++frames_;
  for (FrameSink* sink : sinks_) sink->Take(frame);
}

void FrameRecorder::ModeSet(VideoMode mode, Picoseconds) {
  // The BIOS clears the text screen as it sets text mode.
  if (mode == VideoMode::kText) text_.Clear();
}

void FrameRecorder::Retrace(const VgaFrame& frame) {
  const Picoseconds now = clock_.Now();
  if (held_) {
    // The period since the mode set: the old picture still stands.
    ShownFrame shown{held_->start, now, held_->mode, 0, 0, held_->pixels.data(), &held_->colours};
    shown.width = held_->mode == VideoMode::kEffect ? 320 : TextRaster::kWidth;
    shown.height = held_->mode == VideoMode::kEffect ? 200 : TextRaster::kHeight;
    Emit(shown);
    // Released only after Emit, because shown points into held_.
    held_.reset();
  } else {
    ShownFrame shown = Snapshot(frame.mode, frame.memory, frame.dac);
    shown.start = frame.shown_at;
    shown.end = now;
    Emit(shown);
  }
  last_retrace_ = now;
}

void FrameRecorder::ModeChanging(Vga& vga) {
  const ShownFrame now = Snapshot(vga.Mode(), vga.VideoMemory(), &vga.Dac());
  Held held{last_retrace_, vga.Mode(), {}, *now.colours};
  // Copied, since the mode set that follows may change display memory, and text_pixels_ is reused.
  held.pixels.assign(now.pixels, now.pixels + size_t(now.width) * now.height);
  held_ = std::move(held);
}

void FrameRecorder::Finish(Vga& vga, Picoseconds until) {
  // Reading the status port waits for the retrace, which ends the held frame.
  while (held_) vga.Read(kInputStatus, IoWidth::kByte);
  ShownFrame shown = Snapshot(vga.Mode(), vga.VideoMemory(), &vga.Dac());
  shown.start = last_retrace_;
  shown.end = until;
  Emit(shown);
}

}  // namespace mireldan
