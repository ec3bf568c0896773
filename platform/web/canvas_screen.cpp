/*
 * Expands each palette-indexed frame into 32-bit pixels through a table rebuilt from that frame's
 * own colours, and passes the page both forms. While pacing is on, it then waits for the page.
 */
#include "platform/web/canvas_screen.h"

#include "platform/capture/frame_png.h"
#include "platform/web/page.h"

namespace mireldan {

void CanvasScreen::Take(const ShownFrame& frame) {
  for (int n = 0; n < 256; ++n) {
    const DacEntry& entry = (*frame.colours)[n];
    const uint8_t red = DacTo8Bit(entry.red), green = DacTo8Bit(entry.green), blue = DacTo8Bit(entry.blue);
    colours_[3 * n] = red, colours_[3 * n + 1] = green, colours_[3 * n + 2] = blue;
    // Canvas pixels are R, G, B, A in memory order.
    lookup_[n] = 0xFF000000u | uint32_t{blue} << 16 | uint32_t{green} << 8 | red;
  }
  const size_t count = size_t(frame.width) * frame.height;
  // The buffer is kept between frames, so frames of equal size reuse its storage.
  rgba_.resize(count);
  for (size_t n = 0; n < count; ++n) rgba_[n] = lookup_[frame.pixels[n]];
  web_show_frame(reinterpret_cast<const uint8_t*>(rgba_.data()), frame.width, frame.height, double(frame.start),
                 double(frame.end), frame.mode == VideoMode::kEffect, frame.pixels, colours_.data());
  // The wait comes last, so the page already holds the frame meanwhile.
  if (paced_) web_pace(double(frame.end));
}

}  // namespace mireldan
