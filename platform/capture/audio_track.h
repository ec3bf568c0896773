#pragma once
// The card's output as a recorder on its line out hears it: brought from the
// card's rate (617400 / active voices Hz) to 48 kHz, and kept on the time
// line: the track holds exactly as many frames as the time it covers, across
// changes of the card's rate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gf1/card.h"
#include "platform/gf1/resampler.h"
#include "platform/gf1/stereo_frame.h"
#include "platform/time/clock.h"

namespace mireldan {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // A sink that cannot keep the frames says so when closed.
  virtual void TakeAudio(const gf1::StereoFrame* frames, size_t count) = 0;
};

class AudioTrack {
 public:
  static constexpr uint32_t kRateHz = 48000;

  explicit AudioTrack(const gf1::Card& card) : card_(card) {}
  void AddSink(AudioSink& sink) { sinks_.push_back(&sink); }

  // Frames the card just rendered, at its present rate.
  void Take(const gf1::StereoFrame* frames, size_t count);
  // The track ends at `end`, the time the card has been rendered to.
  void Finish(Picoseconds end);

  uint64_t Frames() const { return produced_; }

 private:
  // Everything still in the converter, then exactly as many frames in all as
  // `due` (the tail cut off or padded with silence).
  void DrainTo(uint64_t due);
  void Deliver(const gf1::StereoFrame* frames, size_t count);
  uint64_t DueAt(Uint128 voice_slots) const;

  const gf1::Card& card_;
  std::vector<AudioSink*> sinks_;
  std::unique_ptr<gf1::Resampler> resampler_;
  uint8_t voices_ = 0;
  // Time so far as card voice slots (617400 a second): exact at any rate.
  Uint128 voice_slots_ = 0;
  uint64_t produced_ = 0;
  std::vector<gf1::StereoFrame> out_ = std::vector<gf1::StereoFrame>(8192);
};

}  // namespace mireldan
