#include "platform/pc/card_audio.h"

#include <algorithm>

namespace mireldan {

std::unique_lock<std::mutex> CardAudio::HoldCard() const {
  return card_lock_ ? std::unique_lock<std::mutex>(*card_lock_) : std::unique_lock<std::mutex>();
}

uint8_t CardAudio::CardVoices() const {
  const auto hold = HoldCard();
  return card_.ActiveVoices();
}

Picoseconds CardAudio::TimeOfFrame(uint64_t frames) const {
  // A voice count written since the last run anchors the rate at its end.
  const uint8_t voices = CardVoices();
  const Picoseconds anchor = voices == voices_ ? anchor_ : rendered_to_;
  const uint64_t anchor_frames = voices == voices_ ? anchor_frames_ : frames_;
  if (frames <= frames_) return rendered_to_;
  const Uint128 scaled = static_cast<Uint128>(frames - anchor_frames) * voices * kPicosecondsPerSecond;
  return anchor +
         static_cast<Picoseconds>((scaled + gf1::Card::kVoiceSlotsPerSecond - 1) / gf1::Card::kVoiceSlotsPerSecond);
}

void CardAudio::RunUntil(Picoseconds when) {
  if (when <= rendered_to_) return;
  const uint8_t voices = CardVoices();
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
    {
      const auto hold = HoldCard();
      card_.Render(buffer_.data(), count);
    }
    if (sink_) sink_(buffer_.data(), count);
    frames_ += count;
  }
  rendered_to_ = when;
}

}  // namespace mireldan
