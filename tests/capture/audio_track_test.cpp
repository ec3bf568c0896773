// The audio track keeps the card's sound on the time line when the card's
// rate changes: a steady tone fed at two rates comes out at 48 kHz with its
// frequency and phase where time puts them.
#include "platform/capture/audio_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/gf1/card_ports.h"

namespace mireldan {
namespace {

struct Collected final : AudioSink {
  void TakeAudio(const gf1::StereoFrame* frames, size_t count) override {
    all.insert(all.end(), frames, frames + count);
  }
  std::vector<gf1::StereoFrame> all;
};

constexpr double kToneHz = 1000, kAmplitude = 16000;

// One second of the tone at the card's rate for `voices`, from second `from`.
void FeedSecond(gf1::CardPorts& card, AudioTrack& track, uint8_t voices, int from) {
  card.Write8(gf1::CardRegister::kActiveVoices, static_cast<uint8_t>(0xC0 | (voices - 1)));
  const int rate = static_cast<int>(gf1::Card::kVoiceSlotsPerSecond / voices);
  std::vector<gf1::StereoFrame> frames(rate);
  for (int n = 0; n < rate; ++n) {
    const double t = from + double(n) / rate;
    const auto value = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * std::numbers::pi * kToneHz * t)));
    frames[n] = {value, value};
  }
  track.Take(frames.data(), frames.size());
}

TEST(AudioTrack, AToneStaysInTuneAndInTimeAcrossARateChange) {
  gf1::CardPorts card;
  AudioTrack track(card.card);
  Collected out;
  track.AddSink(out);
  FeedSecond(card, track, 20, 0);  // 30870 Hz
  FeedSecond(card, track, 28, 1);  // 22050 Hz
  track.Finish(2 * kPicosecondsPerSecond);
  ASSERT_EQ(out.all.size(), 2u * AudioTrack::kRateHz);

  // Away from the ends and the change, every sample is the tone at its time.
  for (const double from : {0.1, 1.1}) {
    double worst = 0;
    for (int n = 0; n < 38400; ++n) {
      const double t = from + n / 48000.0;
      const double expected = kAmplitude * std::sin(2 * std::numbers::pi * kToneHz * t);
      worst = std::max(worst, std::abs(out.all[size_t(std::lround(t * 48000))].left - expected));
    }
    EXPECT_LT(worst, 0.01 * kAmplitude) << "second from " << from;
  }
}

}  // namespace
}  // namespace mireldan
