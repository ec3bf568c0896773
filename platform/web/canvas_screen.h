#pragma once
// Frames for the page's canvas: the capture's camera frames, each turned into
// RGBA through the colours it was shown with and handed to the page with its
// times, which the page shows when the sound reaches them. The show waits
// after each frame until the sound has nearly reached its end.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/capture/shown_frame.h"

namespace mireldan {

class CanvasScreen final : public FrameSink {
 public:
  void Take(const ShownFrame& frame) override;
  // From now on no wait: a last frame that lasts past the sound made so far.
  void StopPacing() { paced_ = false; }

 private:
  std::vector<uint32_t> rgba_;
  std::array<uint8_t, 3 * 256> colours_{};
  std::array<uint32_t, 256> lookup_{};
  bool paced_ = true;
};

}  // namespace mireldan
