/*
 * Converts the card's frames to 48 kHz for the sinks and keeps the number delivered in step with
 * the time covered. Take feeds one converter until the voice count changes; DrainTo then empties
 * it and cuts or pads the total to what the elapsed time calls for, as Finish does at the end.
 */
#include "platform/capture/audio_track.h"

#include <algorithm>
#include <span>

namespace mireldan {

uint64_t AudioTrack::DueAt(Uint128 voice_slots) const {
  return static_cast<uint64_t>(voice_slots * kRateHz / gf1::Card::kVoiceSlotsPerSecond);
}

void AudioTrack::Deliver(const gf1::StereoFrame* frames, size_t count) {
  if (!count) return;
  produced_ += count;
  for (AudioSink* sink : sinks_) sink->TakeAudio(frames, count);
}

void AudioTrack::DrainTo(uint64_t due) {
  if (resampler_) {
    // Once produced_ has reached due the count is 0: the converter is still emptied, but nothing
    // more is delivered.
    for (size_t got; (got = resampler_->Drain(out_)) > 0;)
      Deliver(out_.data(), static_cast<size_t>(std::min<uint64_t>(got, due - std::min(due, produced_))));
    resampler_.reset();
  }
  std::fill(out_.begin(), out_.end(), gf1::StereoFrame{0, 0});
  while (produced_ < due) Deliver(out_.data(), static_cast<size_t>(std::min<uint64_t>(due - produced_, out_.size())));
}

void AudioTrack::Take(const gf1::StereoFrame* frames, size_t count) {
  const uint8_t voices = card_.ActiveVoices();
  if (voices != voices_) {
    DrainTo(DueAt(voice_slots_));
    resampler_ = std::make_unique<gf1::Resampler>(card_.OutputRateHz(), kRateHz);
    voices_ = voices;
  }
  // At 14 voices 44100 frames add 617400 slots, one second, for which DueAt gives 48000.
  voice_slots_ += Uint128{count} * voices;
  std::span<const gf1::StereoFrame> in(frames, count);
  while (!in.empty()) {
    const gf1::Resampler::Result step = resampler_->Process(in, out_);
    in = in.subspan(step.consumed);
    Deliver(out_.data(), step.produced);
  }
}

void AudioTrack::Finish(Picoseconds end) {
  DrainTo(static_cast<uint64_t>(Uint128{end} * kRateHz / kPicosecondsPerSecond));
}

}  // namespace mireldan
