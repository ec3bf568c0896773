#include "engine/sound_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace mireldan {
namespace {

constexpr char kStandardOutput[] = "-";
// A RIFF header counts its bytes in 32 bits; the room left for the header's
// own chunks.
constexpr uint64_t kWavDataLimit = UINT32_MAX - 4096;

struct FileType {
  const char* extension;
  int format;
  uint64_t data_limit;
};
constexpr FileType kWav = {".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kWavDataLimit};
constexpr std::array<FileType, 2> kFileTypes = {{
    kWav,
    {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, UINT64_MAX},
}};
constexpr FileType kRf64 = {".wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, UINT64_MAX};

const FileType* TypeOf(const std::string& path) {
  if (path == kStandardOutput) return &kWav;
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const FileType& type : kFileTypes) {
    const std::string extension = type.extension;
    if (lower.size() > extension.size() && lower.ends_with(extension)) return &type;
  }
  return nullptr;
}

// The system's word for a failed write (a full disk) rather than the
// library's general one.
std::string Name(const std::string& path) { return path == kStandardOutput ? "standard output" : path; }

std::string WriteFailure(SNDFILE* file) { return errno ? std::strerror(errno) : sf_strerror(file); }

}  // namespace

bool KnownSoundFileType(const std::string& path) { return TypeOf(path) != nullptr; }

uint64_t PlainFrameLimit(const std::string& path, bool mono) {
  const FileType* type = TypeOf(path);
  if (!type || type->data_limit == UINT64_MAX) return UINT64_MAX;
  return type->data_limit / ((mono ? 1 : 2) * sizeof(short));
}

std::unique_ptr<SoundFile> SoundFile::Create(const std::string& path, int rate_hz, bool mono, uint64_t max_frames,
                                             std::string& reason) {
  const FileType* type = TypeOf(path);
  if (!type) {
    reason = "cannot write " + path + ": the name must end in .wav or .flac";
    return nullptr;
  }
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = mono ? 1 : 2;
  const uint64_t max_bytes = max_frames > UINT64_MAX / 4 ? UINT64_MAX : max_frames * info.channels * sizeof(short);
  if (max_bytes > type->data_limit) type = &kRf64;
  info.format = type->format;

  const bool to_stdout = path == kStandardOutput;
  std::optional<PendingPath> pending = to_stdout ? std::nullopt : PendingPath::File(path, reason);
  if (!to_stdout && !pending) return nullptr;
  std::FILE* spool = nullptr;
  SNDFILE* file = nullptr;
  if (to_stdout) {
    spool = std::tmpfile();
    if (!spool) {
      reason = std::string("cannot write standard output: no temporary file: ") + std::strerror(errno);
      return nullptr;
    }
    file = sf_open_fd(fileno(spool), SFM_WRITE, &info, SF_FALSE);
  } else {
    file = sf_open(pending->Temporary().c_str(), SFM_WRITE, &info);
  }
  if (!file) {
    reason = "cannot write " + Name(path) + ": " + sf_strerror(nullptr);
    if (spool) std::fclose(spool);
    return nullptr;
  }
  return std::unique_ptr<SoundFile>(new SoundFile(Name(path), std::move(pending), spool, file, mono, type->data_limit));
}

SoundFile::~SoundFile() {
  if (file_) sf_close(file_);
  if (spool_) std::fclose(spool_);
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
  written_bytes_ += used_ * (mono_ ? 1 : 2) * sizeof(short);
  used_ = 0;
  if (!failure_.empty()) return;
  // Never a header that counts less than the file holds.
  if (written_bytes_ > data_limit_) {
    failure_ = "longer than a WAV file can hold";
    return;
  }
  errno = 0;
  if (sf_writef_short(file_, buffer_.data(), frames) != frames) failure_ = WriteFailure(file_);
}

bool SoundFile::CopySpool() {
  std::rewind(spool_);
  char piece[65536];
  while (const size_t got = std::fread(piece, 1, sizeof piece, spool_))
    if (std::fwrite(piece, 1, got, stdout) != got) break;
  const bool copied = !std::ferror(spool_) && std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!copied) failure_ = std::strerror(errno ? errno : EIO);
  return copied;
}

bool SoundFile::Close(std::string& reason) {
  Flush();
  errno = 0;
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (failure_.empty() && closed != 0) failure_ = errno ? std::strerror(errno) : sf_error_number(closed);
  if (failure_.empty() && spool_) CopySpool();
  if (!failure_.empty()) {
    reason = "cannot write " + name_ + ": " + failure_;
    return false;
  }
  return !pending_ || pending_->Commit(reason);
}

}  // namespace mireldan
