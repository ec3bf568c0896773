#pragma once
// Turns what the VGA shows into frames with their real times, for a camera in
// front of the PC. A refresh period shows what the logic left in display
// memory, the DAC or the text screen when it ended. A mode set restarts the
// beam; what was on the screen stays until the new mode's first retrace, so
// the last line feed before the effect and the last fade step are seen.
#include <optional>
#include <vector>

#include "platform/capture/shown_frame.h"
#include "platform/capture/text_raster.h"
#include "platform/capture/text_screen.h"
#include "platform/display.h"
#include "platform/vga/vga.h"

namespace mireldan {

class FrameRecorder final : public Screen {
 public:
  FrameRecorder(HostClock& clock, TextScreen& text, const TextRaster& raster);

  void AddSink(FrameSink& sink) { sinks_.push_back(&sink); }

  // Screen
  void ModeSet(VideoMode mode, Picoseconds when) override;
  void Retrace(const VgaFrame& frame) override;

  // Just before the display's mode changes: the picture it shows now.
  void ModeChanging(Vga& vga);
  // The program has ended; the screen goes on refreshing. Waits on the VGA for
  // the first retrace of the mode now set, then shows the screen until `until`.
  void Finish(Vga& vga, Picoseconds until);

  uint64_t Frames() const { return frames_; }

 private:
  struct Held {
    Picoseconds start;
    VideoMode mode;
    std::vector<uint8_t> pixels;
    DacColours colours;
  };
  ShownFrame Snapshot(VideoMode mode, const uint8_t* memory, const DacColours* dac);
  void Emit(const ShownFrame& frame);

  HostClock& clock_;
  TextScreen& text_;
  const TextRaster& raster_;
  std::vector<FrameSink*> sinks_;
  Picoseconds last_retrace_ = 0;
  std::optional<Held> held_;
  std::vector<uint8_t> text_pixels_;
  uint64_t frames_ = 0;
};

// The display the logic sees: the VGA, with the recorder told of each mode set
// before it happens.
class RecordedDisplay final : public Display {
 public:
  RecordedDisplay(Vga& vga, FrameRecorder& recorder) : vga_(vga), recorder_(recorder) {}
  void SetVideoMode(VideoMode mode) override {
    recorder_.ModeChanging(vga_);
    vga_.SetVideoMode(mode);
  }
  uint8_t* VideoMemory() override { return vga_.VideoMemory(); }

 private:
  Vga& vga_;
  FrameRecorder& recorder_;
};

}  // namespace mireldan
