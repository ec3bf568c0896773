#pragma once
// The show as a video file with its sound: H.264 and FLAC in Matroska (.mkv),
// H.264 and AAC in MP4 (.mp4, its index first so that it plays while it
// loads), VP9 and Opus in WebM (.webm). Lossless, the pictures go as RGB:
// FFV1 in Matroska, H.264 in MP4. Frames keep their real times (a variable
// rate) unless a constant rate is asked for; the last one lasts until the
// sound ends. Each frame is scaled with sharp pixels and square output pixels,
// the 4:3 picture centred with black bars where the size is not 4:3.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/capture/audio_track.h"
#include "platform/capture/frame_scaler.h"
#include "platform/capture/shown_frame.h"
#include "platform/host/pending_path.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace mireldan {

struct VideoSettings {
  int width = 1440, height = 1080;
  int quality = 18;  // constant rate factor
  std::string preset = "veryfast";
  bool lossless = false;
  uint32_t rate = 0;  // frames a second; 0 for the frames' own times
  bool loop = false;  // a GIF plays over and over
  std::string title = "mireldan", software;
};

// Whether the path ends in the extension (lower case), in any case.
bool HasExtension(const std::string& path, const char* extension);

class VideoFile final : public FrameSink, public AudioSink {
 public:
  // By the extension of path; nullptr and a reason when the file or its
  // encoders cannot be set up.
  static std::unique_ptr<VideoFile> Open(const std::string& path, const VideoSettings& settings, std::string& error);
  enum class Container { kMatroska, kMp4, kWebm };
  // The container the extension names, in any case; nullopt for none this writes.
  static std::optional<Container> ContainerOf(const std::string& path);
  // Why a frame of this size is too large for the encoder the name and
  // settings pick, in a few words; "" when it is not.
  static std::string SizeRefusal(const std::string& path, const VideoSettings& settings);
  // Whether H.264 has a preset of that name.
  static bool KnownPreset(const std::string& name);
  ~VideoFile() override;

  void Take(const ShownFrame& frame) override;
  void TakeAudio(const gf1::StereoFrame* frames, size_t count) override;
  // Ends both streams, finishes the file and moves it into place.
  bool Close(std::string& error);

 private:
  VideoFile(PendingPath path, const VideoSettings& settings)
      : path_(std::move(path)), settings_(settings), scaler_(settings.width, settings.height) {}
  bool Setup(Container container, std::string& error);
  bool SetupVideo(Container container);
  bool SetupAudio(Container container);
  bool Picture(const ShownFrame& frame);
  bool Sound(const gf1::StereoFrame* frames, size_t count);
  bool SendVideo(AVFrame* frame);
  bool SendAudio(AVFrame* frame);
  // Writes every packet the encoder has ready.
  bool Drain(AVCodecContext* encoder, AVStream* stream);
  bool Write(AVPacket* packet, AVCodecContext* encoder, AVStream* stream);
  bool WriteLastMp4Packet();
  bool Fail(const std::string& what, int code);
  int64_t Ticks(Picoseconds when) const;

  PendingPath path_;
  VideoSettings settings_;
  FrameScaler scaler_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVPacket* held_ = nullptr;  // MP4: the video packet not yet written
  // Frame durations by time stamp: the encoder does not carry them to its packets.
  std::map<int64_t, int64_t> durations_;
  Container container_ = Container::kMatroska;
  int64_t last_pts_ = -1, last_end_ = 0;
  int64_t reorder_delay_ = -1;  // the first packet's presentation less its decoding time
  int64_t audio_pts_ = 0;
  int sound_fill_ = 0;
  std::string error_;
};

}  // namespace mireldan
