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

// ceil(slots * 10^12 / 617400): when `slots` voice slots have passed, in
// 64-bit steps, whole seconds of slots apart from the rest, so that both
// divisions are by constants.
Picoseconds TimeOfSlots(uint64_t slots) {
  const uint64_t seconds = slots / gf1::Card::kVoiceSlotsPerSecond;
  const uint64_t rest = slots % gf1::Card::kVoiceSlotsPerSecond;
  return seconds * kPicosecondsPerSecond +
         (rest * kPicosecondsPerSecond + gf1::Card::kVoiceSlotsPerSecond - 1) / gf1::Card::kVoiceSlotsPerSecond;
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

uint16_t CardAudio::ReadAfterCatchingUp(uint16_t port, IoWidth width) {
  CatchUp();
  return card_.Read(port, width);
}

void CardAudio::WriteAfterCatchingUp(uint16_t port, IoWidth width, uint16_t value) {
  CatchUp();
  card_.Write(port, width, value);
}

void CardAudio::CatchUp() {
  if (frames_ < Due()) Render();
}

uint64_t CardAudio::Due() const {
  if (due_at_ != rendered_to_) {
    due_ = anchor_frames_ + FramesBegun(rendered_to_ - anchor_, voices_);
    due_at_ = rendered_to_;
  }
  return due_;
}

Picoseconds CardAudio::StartOf(uint64_t frame) const {
  if (frame <= anchor_frames_) return anchor_;
  return anchor_ + TimeOfSlots((frame - anchor_frames_) * voices_);
}

Picoseconds CardAudio::TimeOfFrame(uint64_t frames) const {
  const uint64_t due = Due();
  if (frames <= due) return rendered_to_;
  // A voice count written since the last run anchors the rate at its end.
  const uint8_t voices = CardVoices();
  if (voices == voices_) return StartOf(frames);
  return rendered_to_ + TimeOfSlots((frames - due) * voices);
}

void CardAudio::RunUntil(Picoseconds when) {
  if (when <= rendered_to_) return;
  const uint8_t voices = CardVoices();
  if (voices != voices_) {
    anchor_frames_ = Due();
    anchor_ = rendered_to_;
    voices_ = voices;
    full_at_ = StartOf(frames_ + buffer_.size());
  }
  rendered_to_ = when;
  if (!deferred_ || when >= full_at_) Flush();
}

void CardAudio::Render() {
  const uint64_t due = Due();
  while (frames_ < due) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(due - frames_, buffer_.size()));
    {
      const auto hold = HoldCard();
      card_.Render(buffer_.data(), count);
    }
    if (sink_) sink_(buffer_.data(), count);
    frames_ += count;
  }
  full_at_ = StartOf(frames_ + buffer_.size());
}

}  // namespace mireldan
