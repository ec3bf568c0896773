#include "engine/sound_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace mireldan {
namespace {

struct FileType {
  const char* extension;
  int format;
};
constexpr std::array<FileType, 2> kFileTypes = {{
    {".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
}};

const FileType* TypeOf(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const FileType& type : kFileTypes) {
    const std::string extension = type.extension;
    if (lower.size() > extension.size() && lower.ends_with(extension)) return &type;
  }
  return nullptr;
}

}  // namespace

bool KnownSoundFileType(const std::string& path) { return TypeOf(path) != nullptr; }

std::unique_ptr<SoundFile> SoundFile::Create(const std::string& path, int rate_hz, bool mono, std::string& reason) {
  const FileType* type = TypeOf(path);
  if (!type) {
    reason = "the name must end in .wav or .flac";
    return nullptr;
  }
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = mono ? 1 : 2;
  info.format = type->format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    reason = sf_strerror(nullptr);
    return nullptr;
  }
  return std::unique_ptr<SoundFile>(new SoundFile(path, file, mono));
}

SoundFile::~SoundFile() {
  if (!file_) return;
  sf_close(file_);
  unlink(path_.c_str());
}

void SoundFile::Write(const gf1::StereoFrame* frames, size_t count) {
  const size_t channels = mono_ ? 1 : 2;
  while (count) {
    const size_t room = kBufferSamples / channels - used_;
    const size_t n = std::min(count, room);
    short* to = buffer_.data() + used_ * channels;
    if (mono_) {
      // Halves summed toward zero, so the mix adds no offset of its own.
      for (size_t i = 0; i < n; ++i) to[i] = static_cast<short>((frames[i].left + frames[i].right) / 2);
    } else {
      for (size_t i = 0; i < n; ++i) {
        to[2 * i] = frames[i].left;
        to[2 * i + 1] = frames[i].right;
      }
    }
    used_ += n;
    frames += n;
    count -= n;
    if (used_ == kBufferSamples / channels) Flush();
  }
}

void SoundFile::Flush() {
  const auto frames = static_cast<sf_count_t>(used_);
  if (failure_.empty() && sf_writef_short(file_, buffer_.data(), frames) != frames) failure_ = sf_strerror(file_);
  used_ = 0;
}

bool SoundFile::Close(std::string& reason) {
  Flush();
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (failure_.empty() && closed != 0) failure_ = sf_error_number(closed);
  if (failure_.empty()) return true;
  reason = failure_;
  unlink(path_.c_str());
  return false;
}

}  // namespace mireldan
