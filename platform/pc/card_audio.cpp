#include "platform/pc/card_audio.h"

#include <algorithm>

namespace mireldan {
namespace {

// floor(span * 617400 / (voices * 10^12)): the frames begun in span at the
// rate for voices, in 64-bit steps: whole seconds apart from the rest.
uint64_t FramesBegun(Picoseconds span, uint8_t voices) {
  const uint64_t slots = span / kPicosecondsPerSecond * gf1::Card::kVoiceSlotsPerSecond;
  const uint64_t rest = span % kPicosecondsPerSecond;
  return slots / voices + (slots % voices * kPicosecondsPerSecond + rest * gf1::Card::kVoiceSlotsPerSecond) /
                              (uint64_t{voices} * kPicosecondsPerSecond);
}

}  // namespace

std::unique_lock<std::mutex> CardAudio::HoldCard() const {
  return card_lock_ ? std::unique_lock<std::mutex>(*card_lock_) : std::unique_lock<std::mutex>();
}

uint8_t CardAudio::CardVoices() const {
  const auto hold = HoldCard();
  return card_.ActiveVoices();
}

void CardAudio::Defer(PortBus& bus) {
  bus.Replace(card_, *this);
  deferred_ = true;
}

uint16_t CardAudio::Read(uint16_t port, IoWidth width) {
  Flush();
  return card_.Read(port, width);
}

void CardAudio::Write(uint16_t port, IoWidth width, uint16_t value) {
  Flush();
  card_.Write(port, width, value);
}

Picoseconds CardAudio::TimeOfFrame(uint64_t frames) const {
  // A voice count written since the last run anchors the rate at its end.
  const uint8_t voices = CardVoices();
  const Picoseconds anchor = voices == voices_ ? anchor_ : rendered_to_;
  const uint64_t anchor_frames = voices == voices_ ? anchor_frames_ : due_;
  if (frames <= due_) return rendered_to_;
  const Uint128 scaled = static_cast<Uint128>(frames - anchor_frames) * voices * kPicosecondsPerSecond;
  return anchor +
         static_cast<Picoseconds>((scaled + gf1::Card::kVoiceSlotsPerSecond - 1) / gf1::Card::kVoiceSlotsPerSecond);
}

void CardAudio::RunUntil(Picoseconds when) {
  if (when <= rendered_to_) return;
  const uint8_t voices = CardVoices();
  if (voices != voices_) {
    anchor_ = rendered_to_;
    anchor_frames_ = due_;
    voices_ = voices;
  }
  due_ = anchor_frames_ + FramesBegun(when - anchor_, voices);
  rendered_to_ = when;
  if (!deferred_ || due_ - frames_ >= buffer_.size()) Flush();
}

void CardAudio::Render() {
  while (frames_ < due_) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(due_ - frames_, buffer_.size()));
    {
      const auto hold = HoldCard();
      card_.Render(buffer_.data(), count);
    }
    if (sink_) sink_(buffer_.data(), count);
    frames_ += count;
  }
}

}  // namespace mireldan
