#pragma once
// The show as a video file: H.264 at the frames' own times (variable frame
// rate), each frame scaled to the output size with sharp pixels and shown at
// 4:3 whatever that size; the audio track beside it, FLAC in Matroska (.mkv)
// and AAC in MP4 (.mp4).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/audio_track.h"
#include "platform/capture/shown_frame.h"
#include "platform/host/pending_path.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace mireldan {

class VideoFile final : public FrameSink, public AudioSink {
 public:
  struct Size {
    int width, height;
  };
  static constexpr Size kDefaultSize = {1440, 1080};
  // The settings that decide the picture, also for comparisons with other encoders.
  static constexpr char kPreset[] = "veryfast";
  static constexpr char kQuality[] = "18";  // constant rate factor

  // By the extension of path; nullopt and a reason when the file or its
  // encoders cannot be set up.
  static std::unique_ptr<VideoFile> Open(const std::string& path, Size size, std::string& error);
  // Whether the extension names a container this writes.
  static bool KnownContainer(const std::string& path);
  ~VideoFile() override;

  void Take(const ShownFrame& frame) override;
  void TakeAudio(const gf1::StereoFrame* frames, size_t count) override;
  // Ends both streams, finishes the file and moves it into place.
  bool Close(std::string& error);

 private:
  struct Scaler {
    int width, height;
    SwsContext* context;
  };
  VideoFile(PendingPath path, Size size) : path_(std::move(path)), size_(size) {}
  bool Setup(bool matroska, std::string& error);
  bool Picture(const ShownFrame& frame);
  bool Sound(const gf1::StereoFrame* frames, size_t count);
  bool SendVideo(AVFrame* frame);
  bool SendAudio(AVFrame* frame);
  // Writes every packet the encoder has ready.
  bool Drain(AVCodecContext* encoder, AVStream* stream);
  bool Fail(const std::string& what, int code);

  PendingPath path_;
  Size size_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<Scaler> scalers_;
  // Frame durations by time stamp: the encoder does not carry them to its packets.
  std::map<int64_t, int64_t> durations_;
  int64_t audio_pts_ = 0;
  int sound_fill_ = 0;
  std::string error_;
};

}  // namespace mireldan
