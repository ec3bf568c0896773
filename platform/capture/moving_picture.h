#pragma once
// The video output the name asks for: a video file with sound (.mkv, .mp4,
// .webm) or a GIF (.gif, picture alone), at the frames' own times or at a
// constant rate.
#include <memory>
#include <optional>
#include <string>

#include "platform/capture/audio_track.h"
#include "platform/capture/constant_rate.h"
#include "platform/capture/gif_file.h"
#include "platform/capture/shown_frame.h"
#include "platform/capture/video_file.h"

namespace mireldan {

class MovingPicture final : public FrameSink, public AudioSink {
 public:
  static bool KnownName(const std::string& path);
  static bool IsGif(const std::string& path);
  // Nullptr and a reason when the output cannot be set up.
  static std::unique_ptr<MovingPicture> Open(const std::string& path, const VideoSettings& settings,
                                             std::string& error);

  void Take(const ShownFrame& frame) override { rate_ ? rate_->Take(frame) : frames_->Take(frame); }
  void TakeAudio(const gf1::StereoFrame* frames, size_t count) override {
    if (video_) video_->TakeAudio(frames, count);
  }
  bool Close(std::string& error) { return video_ ? video_->Close(error) : gif_->Close(error); }

 private:
  std::unique_ptr<VideoFile> video_;
  std::unique_ptr<GifFile> gif_;
  FrameSink* frames_ = nullptr;
  std::optional<ConstantRate> rate_;
};

}  // namespace mireldan
