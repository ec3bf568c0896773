#include "platform/pc/card_audio.h"

#include <algorithm>

namespace mireldan {

void CardAudio::RunUntil(Picoseconds when) {
  if (when <= rendered_to_) return;
  const uint8_t voices = card_.ActiveVoices();
  if (voices != voices_) {
    anchor_ = rendered_to_;
    anchor_frames_ = frames_;
    voices_ = voices;
  }
  const uint64_t due =
      anchor_frames_ + static_cast<uint64_t>(static_cast<Uint128>(when - anchor_) * gf1::Card::kVoiceSlotsPerSecond /
                                             (static_cast<Uint128>(voices) * kPicosecondsPerSecond));
  while (frames_ < due) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(due - frames_, buffer_.size()));
    card_.Render(buffer_.data(), count);
    if (sink_) sink_(buffer_.data(), count);
    frames_ += count;
  }
  rendered_to_ = when;
}

}  // namespace mireldan
