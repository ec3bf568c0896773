#include "platform/capture/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "platform/capture/frame_png.h"

namespace mireldan {
namespace {

constexpr AVRational kVideoTimeBase = {1, 90000};
constexpr AVRational kAudioTimeBase = {1, static_cast<int>(AudioTrack::kRateHz)};
constexpr int64_t kAacBitRate = 192000;

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() > length && text.compare(text.size() - length, length, suffix) == 0;
}

int64_t VideoTicks(Picoseconds when) {
  return static_cast<int64_t>(Uint128{when} * kVideoTimeBase.den / kPicosecondsPerSecond);
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

bool VideoFile::KnownContainer(const std::string& path) { return EndsWith(path, ".mkv") || EndsWith(path, ".mp4"); }

std::unique_ptr<VideoFile> VideoFile::Open(const std::string& path, Size size, std::string& error) {
  std::optional<PendingPath> pending = PendingPath::File(path, error);
  if (!pending) return nullptr;
  // The libraries' own notes would cut through the progress bar.
  av_log_set_level(AV_LOG_ERROR);
  std::unique_ptr<VideoFile> file(new VideoFile(std::move(*pending), size));
  if (!file->Setup(EndsWith(path, ".mkv"), error)) return nullptr;
  return file;
}

bool VideoFile::Fail(const std::string& what, int code) {
  error_ = "cannot write " + path_.Final() + ": " + what + (code < 0 ? ": " + AvError(code) : "");
  return false;
}

bool VideoFile::Setup(bool matroska, std::string& error) {
  const bool ok = [&] {
    // The temporary name has no telling extension: name the container.
    int code =
        avformat_alloc_output_context2(&format_, nullptr, matroska ? "matroska" : "mp4", path_.Temporary().c_str());
    if (code < 0) return Fail("no container", code);
    // No random identifiers or dates: the same show gives the same file.
    format_->flags |= AVFMT_FLAG_BITEXACT;
    const bool global_header = format_->oformat->flags & AVFMT_GLOBALHEADER;

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) return Fail("no H.264 encoder", 0);
    video_ = avcodec_alloc_context3(h264);
    video_->width = size_.width;
    video_->height = size_.height;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->time_base = kVideoTimeBase;
    video_->framerate = {60, 1};  // a hint for rate control; the time stamps rule
    // Square pixels would show the frame at W:H; the screen was 4:3.
    av_reduce(&video_->sample_aspect_ratio.num, &video_->sample_aspect_ratio.den, 4LL * size_.height, 3LL * size_.width,
              1 << 20);
    video_->colorspace = AVCOL_SPC_SMPTE170M;
    video_->color_primaries = AVCOL_PRI_SMPTE170M;
    video_->color_trc = AVCOL_TRC_SMPTE170M;
    video_->color_range = AVCOL_RANGE_MPEG;
    if (global_header) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", kPreset, 0);
    av_dict_set(&options, "crf", kQuality, 0);
    code = avcodec_open2(video_, h264, &options);
    av_dict_free(&options);
    if (code < 0) return Fail("H.264 encoder", code);

    const AVCodec* sound = avcodec_find_encoder(matroska ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
    if (!sound) return Fail(matroska ? "no FLAC encoder" : "no AAC encoder", 0);
    audio_ = avcodec_alloc_context3(sound);
    audio_->sample_fmt = matroska ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    audio_->sample_rate = AudioTrack::kRateHz;
    av_channel_layout_default(&audio_->ch_layout, 2);
    audio_->time_base = kAudioTimeBase;
    if (!matroska) audio_->bit_rate = kAacBitRate;
    if (global_header) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    code = avcodec_open2(audio_, sound, nullptr);
    if (code < 0) return Fail("audio encoder", code);

    video_stream_ = avformat_new_stream(format_, nullptr);
    audio_stream_ = avformat_new_stream(format_, nullptr);
    if (!video_stream_ || !audio_stream_) return Fail("streams", AVERROR(ENOMEM));
    avcodec_parameters_from_context(video_stream_->codecpar, video_);
    avcodec_parameters_from_context(audio_stream_->codecpar, audio_);
    video_stream_->time_base = video_->time_base;
    video_stream_->sample_aspect_ratio = video_->sample_aspect_ratio;
    audio_stream_->time_base = audio_->time_base;

    code = avio_open(&format_->pb, path_.Temporary().c_str(), AVIO_FLAG_WRITE);
    if (code < 0) return Fail("open", code);
    code = avformat_write_header(format_, nullptr);
    if (code < 0) return Fail("header", code);

    picture_ = av_frame_alloc();
    picture_->format = video_->pix_fmt;
    picture_->width = size_.width;
    picture_->height = size_.height;
    sound_ = av_frame_alloc();
    sound_->format = audio_->sample_fmt;
    sound_->sample_rate = audio_->sample_rate;
    sound_->nb_samples = audio_->frame_size;
    av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
    packet_ = av_packet_alloc();
    if (av_frame_get_buffer(picture_, 0) < 0 || av_frame_get_buffer(sound_, 0) < 0 || !packet_)
      return Fail("buffers", AVERROR(ENOMEM));
    return true;
  }();
  if (!ok) error = error_;
  return ok;
}

VideoFile::~VideoFile() {
  for (const Scaler& scaler : scalers_) sws_freeContext(scaler.context);
  av_frame_free(&picture_);
  av_frame_free(&sound_);
  av_packet_free(&packet_);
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
    }
    av_packet_rescale_ts(packet_, encoder->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    const int written = av_interleaved_write_frame(format_, packet_);
    if (written < 0) return Fail("writing", written);
  }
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
  auto scaler = std::find_if(scalers_.begin(), scalers_.end(),
                             [&](const Scaler& s) { return s.width == frame.width && s.height == frame.height; });
  if (scaler == scalers_.end()) {
    // Nearest neighbour: every source pixel stays a block of one colour.
    SwsContext* context = sws_getContext(frame.width, frame.height, AV_PIX_FMT_PAL8, size_.width, size_.height,
                                         AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!context) return Fail("scaler", 0);
    scaler = scalers_.insert(scalers_.end(), {frame.width, frame.height, context});
  }
  uint32_t palette[256];
  for (int n = 0; n < 256; ++n) {
    const DacEntry& e = (*frame.colours)[n];
    palette[n] = 0xFF000000u | uint32_t{DacTo8Bit(e.red)} << 16 | uint32_t{DacTo8Bit(e.green)} << 8 | DacTo8Bit(e.blue);
  }
  const uint8_t* source[2] = {frame.pixels, reinterpret_cast<const uint8_t*>(palette)};
  const int source_stride[2] = {frame.width, 0};
  int code = av_frame_make_writable(picture_);
  if (code < 0) return Fail("buffers", code);
  sws_scale(scaler->context, source, source_stride, 0, frame.height, picture_->data, picture_->linesize);
  picture_->pts = VideoTicks(frame.start);
  durations_[picture_->pts] = VideoTicks(frame.end) - picture_->pts;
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
    if (sound_fill_) {
      // The last, shorter frame.
      sound_->nb_samples = sound_fill_;
      sound_->pts = audio_pts_;
      if (!SendAudio(sound_)) return false;
    }
    if (!SendVideo(nullptr) || !SendAudio(nullptr)) return false;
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
