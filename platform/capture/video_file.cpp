#include "platform/capture/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

namespace mireldan {
namespace {

constexpr AVRational kVariableTimeBase = {1, 90000};
constexpr AVRational kAudioTimeBase = {1, static_cast<int>(AudioTrack::kRateHz)};
constexpr int64_t kAacBitRate = 192000, kOpusBitRate = 160000;
// The encoders' threads and slices follow the frame size alone, never the
// processors present: their count shapes the bytes, so the same capture gives
// the same file on any machine (a small one only takes longer).
constexpr int kMostThreads = 24;
// x264 at its veryfast settings holds its look-ahead, its B-frames and the
// planes for sub-pixel motion, about kH264BytesPerPixel for each pixel of the
// frame (the program's own frames included), and a frame more for each
// thread. Its threads are as many as the budget holds. Where not even one
// fits, it works on one frame at a time, its threads on slices of it, with
// whole-pixel motion and a constant quantiser (the quality number) in place of
// the rate factor, which needs a small copy of every frame: memory then grows
// no faster than the frame. RGB pictures take twice as much.
constexpr int64_t kEncoderBudgetBytes = 900'000'000;
constexpr int64_t kH264BytesPerPixel = 72, kH264ThreadBytesPerPixel = 11;
constexpr char kOneFrameAtATime[] =
    "sliced-threads=1:rc-lookahead=0:sync-lookahead=0:bframes=0:subme=0:scenecut=0:weightp=0";
// libvpx codes without looking ahead (as its real-time speed does anyway),
// and the output is the same for any count of its threads.
constexpr int kVp9Threads = 8;
// FFV1's slices, each coded on its own, on as many threads as there are
// processors: slices fixed, so the bytes are too.
constexpr char kFfv1Slices[] = "16", kFfv1SmallSlices[] = "4";
constexpr int kFfv1SmallSide = 256;
// What no setting moves: libvpx keeps the tokens of a whole frame, about 48
// bytes a pixel, and FFV1 zeroes a buffer of its worst case, 148 bytes a
// pixel; x264 in RGB plans sub-pixel planes of all three colours even at one
// frame at a time. Larger frames would take more than the budget.
struct LargestFrame {
  const char* codec;
  int64_t pixels;
};
constexpr LargestFrame kVp9Largest = {"VP9", 12'000'000}, kFfv1Largest = {"FFV1", 5'500'000},
                       kRgbH264Largest = {"lossless H.264", 46'000'000};

struct Extension {
  const char* name;
  VideoFile::Container container;
};
constexpr std::array<Extension, 3> kExtensions = {{
    {".mkv", VideoFile::Container::kMatroska},
    {".mp4", VideoFile::Container::kMp4},
    {".webm", VideoFile::Container::kWebm},
}};

// Frame threads for H.264 at this size; 0 for one frame at a time.
int H264Threads(int width, int height, bool rgb) {
  const int64_t pixels = int64_t{width} * height * (rgb ? 2 : 1);
  const int64_t room = kEncoderBudgetBytes - pixels * kH264BytesPerPixel;
  const int64_t threads = room > 0 ? room / (pixels * kH264ThreadBytesPerPixel) : 0;
  return static_cast<int>(std::min<int64_t>(threads, kMostThreads));
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

bool HasExtension(const std::string& path, const char* extension) {
  const size_t length = std::strlen(extension);
  if (path.size() <= length) return false;
  return std::equal(path.end() - static_cast<std::ptrdiff_t>(length), path.end(), extension,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::optional<VideoFile::Container> VideoFile::ContainerOf(const std::string& path) {
  for (const Extension& extension : kExtensions)
    if (HasExtension(path, extension.name)) return extension.container;
  return std::nullopt;
}

std::string VideoFile::SizeRefusal(const std::string& path, const VideoSettings& settings) {
  const std::optional<Container> container = ContainerOf(path);
  if (!container) return "";
  const LargestFrame& largest = *container == Container::kWebm  ? kVp9Largest
                                : !settings.lossless            ? LargestFrame{nullptr, INT64_MAX}
                                : *container == Container::kMp4 ? kRgbH264Largest
                                                                : kFfv1Largest;
  if (int64_t{settings.width} * settings.height <= largest.pixels) return "";
  return std::string(largest.codec) + " frames of " + std::to_string(settings.width) + "x" +
         std::to_string(settings.height) + " would need more than 1 GB of memory: at most " +
         std::to_string(largest.pixels / 1000000) + "." + std::to_string(largest.pixels / 100000 % 10) +
         " million pixels";
}

bool VideoFile::KnownPreset(const std::string& name) {
  constexpr std::array<std::string_view, 10> kPresets = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                                         "medium",    "slow",      "slower",   "veryslow", "placebo"};
  return std::find(kPresets.begin(), kPresets.end(), name) != kPresets.end();
}

std::unique_ptr<VideoFile> VideoFile::Open(const std::string& path, const VideoSettings& settings, std::string& error) {
  std::optional<PendingPath> pending = PendingPath::File(path, error);
  if (!pending) return nullptr;
  // The libraries' own notes would cut through the progress bar.
  av_log_set_level(AV_LOG_ERROR);
  std::unique_ptr<VideoFile> file(new VideoFile(std::move(*pending), settings));
  file->container_ = ContainerOf(path).value_or(Container::kMatroska);
  if (!file->Setup(file->container_, error)) return nullptr;
  return file;
}

bool VideoFile::Fail(const std::string& what, int code) {
  error_ = "cannot write " + path_.Final() + ": " + what + (code < 0 ? ": " + AvError(code) : "");
  return false;
}

int64_t VideoFile::Ticks(Picoseconds when) const {
  const AVRational base = video_->time_base;
  // Rounded to the nearest tick: at a constant rate the frame times land on them.
  return static_cast<int64_t>((Uint128{when} * base.den + kPicosecondsPerSecond / 2) / kPicosecondsPerSecond);
}

bool VideoFile::SetupVideo(Container container) {
  const bool rgb = settings_.lossless;
  const char* name = container == Container::kWebm  ? "libvpx-vp9"
                     : !rgb                         ? "libx264"
                     : container == Container::kMp4 ? "libx264rgb"
                                                    : "ffv1";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) return Fail(std::string("no encoder ") + name, 0);
  video_ = avcodec_alloc_context3(codec);
  video_->width = settings_.width;
  video_->height = settings_.height;
  video_->pix_fmt = rgb ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
  video_->time_base = settings_.rate ? AVRational{1, int(settings_.rate)} : kVariableTimeBase;
  // A hint for rate control; at a variable rate the time stamps rule.
  video_->framerate = {settings_.rate ? int(settings_.rate) : 60, 1};
  video_->sample_aspect_ratio = {1, 1};
  if (!rgb) {
    video_->colorspace = AVCOL_SPC_SMPTE170M;
    video_->color_primaries = AVCOL_PRI_SMPTE170M;
    video_->color_trc = AVCOL_TRC_SMPTE170M;
    video_->color_range = AVCOL_RANGE_MPEG;
  }
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* options = nullptr;
  const std::string quality = std::to_string(settings_.quality);
  if (container == Container::kWebm) {
    video_->bit_rate = 0;  // quality alone
    av_dict_set(&options, "crf", quality.c_str(), 0);
    // The fastest of the encoder's speeds: the pictures are large flat blocks.
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    av_dict_set(&options, "tile-columns", "2", 0);
    av_dict_set(&options, "lag-in-frames", "0", 0);
    video_->thread_count = kVp9Threads;
  } else if (codec->id == AV_CODEC_ID_H264) {
    const int threads = H264Threads(settings_.width, settings_.height, rgb);
    av_dict_set(&options, "preset", settings_.preset.c_str(), 0);
    av_dict_set(&options, rgb || !threads ? "qp" : "crf", rgb ? "0" : quality.c_str(), 0);
    if (!threads) av_dict_set(&options, "x264-params", kOneFrameAtATime, 0);
    video_->thread_count = threads ? threads : kMostThreads;
  } else {
    // FFV1: each frame on its own, so any frame decodes alone.
    video_->gop_size = 1;
    const bool small = std::min(settings_.width, settings_.height) < kFfv1SmallSide;
    av_dict_set(&options, "slices", small ? kFfv1SmallSlices : kFfv1Slices, 0);
    av_dict_set(&options, "slicecrc", "1", 0);
    video_->thread_type = FF_THREAD_SLICE;
    video_->thread_count = 0;
  }
  const int code = avcodec_open2(video_, codec, &options);
  av_dict_free(&options);
  if (code < 0) return Fail(std::string("encoder ") + name, code);
  return true;
}

bool VideoFile::SetupAudio(Container container) {
  const AVCodec* codec = container == Container::kMatroska ? avcodec_find_encoder(AV_CODEC_ID_FLAC)
                         : container == Container::kMp4    ? avcodec_find_encoder(AV_CODEC_ID_AAC)
                                                           : avcodec_find_encoder_by_name("libopus");
  if (!codec) return Fail("no audio encoder", 0);
  audio_ = avcodec_alloc_context3(codec);
  audio_->sample_fmt = container == Container::kMp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  audio_->sample_rate = AudioTrack::kRateHz;
  av_channel_layout_default(&audio_->ch_layout, 2);
  audio_->time_base = kAudioTimeBase;
  if (container == Container::kMp4) audio_->bit_rate = kAacBitRate;
  if (container == Container::kWebm) audio_->bit_rate = kOpusBitRate;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int code = avcodec_open2(audio_, codec, nullptr);
  if (code < 0) return Fail("audio encoder", code);
  return true;
}

bool VideoFile::Setup(Container container, std::string& error) {
  const bool ok = [&] {
    // The temporary name has no telling extension: name the container.
    constexpr const char* kFormats[] = {"matroska", "mp4", "webm"};
    int code = avformat_alloc_output_context2(&format_, nullptr, kFormats[static_cast<int>(container)],
                                              path_.Temporary().c_str());
    if (code < 0) return Fail("no container", code);
    // No random identifiers or dates: the same show gives the same file.
    format_->flags |= AVFMT_FLAG_BITEXACT;
    av_dict_set(&format_->metadata, "title", settings_.title.c_str(), 0);
    av_dict_set(&format_->metadata, "comment", settings_.software.c_str(), 0);
    if (!SetupVideo(container) || !SetupAudio(container)) return false;

    video_stream_ = avformat_new_stream(format_, nullptr);
    audio_stream_ = avformat_new_stream(format_, nullptr);
    if (!video_stream_ || !audio_stream_) return Fail("streams", AVERROR(ENOMEM));
    avcodec_parameters_from_context(video_stream_->codecpar, video_);
    avcodec_parameters_from_context(audio_stream_->codecpar, audio_);
    video_stream_->time_base = video_->time_base;
    video_stream_->sample_aspect_ratio = video_->sample_aspect_ratio;
    if (settings_.rate) video_stream_->avg_frame_rate = video_stream_->r_frame_rate = video_->framerate;
    audio_stream_->time_base = audio_->time_base;
    // The tracks a player picks by itself.
    video_stream_->disposition = audio_stream_->disposition = AV_DISPOSITION_DEFAULT;

    code = avio_open(&format_->pb, path_.Temporary().c_str(), AVIO_FLAG_WRITE);
    if (code < 0) return Fail("open", code);
    AVDictionary* options = nullptr;
    // The index before the media, so that a player can start before the end has come.
    if (container == Container::kMp4) av_dict_set(&options, "movflags", "+faststart", 0);
    code = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (code < 0) return Fail("header", code);

    picture_ = av_frame_alloc();
    picture_->format = video_->pix_fmt;
    picture_->width = settings_.width;
    picture_->height = settings_.height;
    sound_ = av_frame_alloc();
    sound_->format = audio_->sample_fmt;
    sound_->sample_rate = audio_->sample_rate;
    sound_->nb_samples = audio_->frame_size;
    av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
    packet_ = av_packet_alloc();
    held_ = av_packet_alloc();
    // Opus's first packet holds its pre-skip: counted from there, the first
    // sound sample lands on the first picture and neither stream is moved.
    if (container_ == Container::kWebm) audio_pts_ = audio_->initial_padding;
    if (av_frame_get_buffer(picture_, 0) < 0 || av_frame_get_buffer(sound_, 0) < 0 || !packet_ || !held_)
      return Fail("buffers", AVERROR(ENOMEM));
    return true;
  }();
  if (!ok) error = error_;
  return ok;
}

VideoFile::~VideoFile() {
  av_frame_free(&picture_);
  av_frame_free(&sound_);
  av_packet_free(&packet_);
  av_packet_free(&held_);
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  if (format_) {
    if (format_->pb) avio_closep(&format_->pb);
    avformat_free_context(format_);
  }
}

bool VideoFile::Drain(AVCodecContext* encoder, AVStream* stream) {
  for (;;) {
    const int code = avcodec_receive_packet(encoder, packet_);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) return Fail("encoding", code);
    if (encoder == video_) {
      const auto found = durations_.find(packet_->pts);
      if (found != durations_.end()) {
        packet_->duration = found->second;
        durations_.erase(found);
      }
      if (reorder_delay_ < 0) reorder_delay_ = packet_->pts - packet_->dts;
      // MP4 keeps the last packet back until it is known to be the last.
      if (container_ == Container::kMp4) {
        const bool earlier = held_->data != nullptr;
        if (earlier && !Write(held_, encoder, stream)) return false;
        av_packet_move_ref(held_, packet_);
        continue;
      }
    }
    if (!Write(packet_, encoder, stream)) return false;
  }
}

bool VideoFile::Write(AVPacket* packet, AVCodecContext* encoder, AVStream* stream) {
  av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
  packet->stream_index = stream->index;
  const int written = av_interleaved_write_frame(format_, packet);
  if (written < 0) return Fail("writing", written);
  return true;
}

// MP4 times a track by its samples' decoding times, which B-frames put the
// reordering delay before the presentation, and the movie by the latest
// presentation's end. After a long last frame the last packet's decoding
// time lags its presentation by far more than that delay: moved to the
// presentation less the delay, with the duration to the show's end, both
// end where the pictures do.
bool VideoFile::WriteLastMp4Packet() {
  if (!held_->data) return true;
  held_->dts = std::max(held_->dts, held_->pts - reorder_delay_);
  held_->duration = std::max<int64_t>(last_end_ - reorder_delay_ - held_->dts, 1);
  return Write(held_, video_, video_stream_);
}

bool VideoFile::SendVideo(AVFrame* frame) {
  const int code = avcodec_send_frame(video_, frame);
  if (code < 0) return Fail("encoding", code);
  return Drain(video_, video_stream_);
}

bool VideoFile::SendAudio(AVFrame* frame) {
  const int code = avcodec_send_frame(audio_, frame);
  if (code < 0) return Fail("encoding", code);
  return Drain(audio_, audio_stream_);
}

// After a failure the rest is dropped; Close reports it.
void VideoFile::Take(const ShownFrame& frame) {
  if (error_.empty()) Picture(frame);
}

void VideoFile::TakeAudio(const gf1::StereoFrame* frames, size_t count) {
  if (error_.empty()) Sound(frames, count);
}

bool VideoFile::Picture(const ShownFrame& frame) {
  // A repeated picture is the one already in the frame; the encoder keeps its
  // own reference to what it was sent.
  if (!frame.repeat || last_pts_ < 0) {
    const int code = av_frame_make_writable(picture_);
    if (code < 0) return Fail("buffers", code);
    if (settings_.lossless)
      scaler_.Bgr0(frame, picture_->data[0], picture_->linesize[0]);
    else
      scaler_.Yuv420(frame, picture_->data, picture_->linesize);
  }
  last_pts_ = picture_->pts = Ticks(frame.start);
  last_end_ = Ticks(frame.end);
  durations_[picture_->pts] = last_end_ - picture_->pts;
  return SendVideo(picture_);
}

bool VideoFile::Sound(const gf1::StereoFrame* frames, size_t count) {
  while (count) {
    if (sound_fill_ == 0 && av_frame_make_writable(sound_) < 0) return Fail("buffers", AVERROR(ENOMEM));
    const int take = static_cast<int>(std::min<size_t>(count, size_t(audio_->frame_size - sound_fill_)));
    if (audio_->sample_fmt == AV_SAMPLE_FMT_S16) {
      std::memcpy(sound_->data[0] + sizeof(gf1::StereoFrame) * sound_fill_, frames, sizeof(gf1::StereoFrame) * take);
    } else {
      float* left = reinterpret_cast<float*>(sound_->data[0]) + sound_fill_;
      float* right = reinterpret_cast<float*>(sound_->data[1]) + sound_fill_;
      for (int i = 0; i < take; ++i) {
        left[i] = frames[i].left / 32768.0f;
        right[i] = frames[i].right / 32768.0f;
      }
    }
    frames += take;
    count -= take;
    sound_fill_ += take;
    if (sound_fill_ == audio_->frame_size) {
      sound_->pts = audio_pts_;
      audio_pts_ += sound_fill_;
      sound_fill_ = 0;
      if (!SendAudio(sound_)) return false;
    }
  }
  return true;
}

bool VideoFile::Close(std::string& error) {
  const bool ok = error_.empty() && [&] {
    // Many tools end a video stream at its last frame's start, whatever its
    // duration says: the last picture once more, a tick before the end, keeps
    // the closing text on to the end of the sound there too.
    if (!settings_.rate && last_pts_ >= 0 && last_end_ - 1 > last_pts_) {
      durations_[last_pts_] = last_end_ - 1 - last_pts_;
      picture_->pts = last_end_ - 1;
      durations_[picture_->pts] = 1;
      if (!SendVideo(picture_)) return false;
    }
    if (sound_fill_) {
      // The last, shorter frame.
      sound_->nb_samples = sound_fill_;
      sound_->pts = audio_pts_;
      if (!SendAudio(sound_)) return false;
    }
    if (!SendVideo(nullptr) || !WriteLastMp4Packet() || !SendAudio(nullptr)) return false;
    int code = av_write_trailer(format_);
    if (code < 0) return Fail("trailer", code);
    code = avio_closep(&format_->pb);
    if (code < 0) return Fail("closing", code);
    return true;
  }();
  if (!ok) {
    error = error_;
    return false;
  }
  return path_.Commit(error);
}

}  // namespace mireldan
