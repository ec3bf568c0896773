#pragma once
// The capture's sound track, 48 kHz, handed to the page as it is made; the
// page's audio worklet plays it at that rate.
#include "platform/capture/audio_track.h"
#include "platform/web/page.h"

namespace mireldan {

class PageSound final : public AudioSink {
 public:
  void TakeAudio(const gf1::StereoFrame* frames, size_t count) override {
    static_assert(sizeof(gf1::StereoFrame) == 2 * sizeof(int16_t));
    web_play_sound(&frames->left, static_cast<int>(count));
  }
};

}  // namespace mireldan
