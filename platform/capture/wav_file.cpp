/*
 * Writes 16-bit stereo sound through libsndfile into the temporary file of a PendingPath.
 * TakeAudio keeps the first failure and ignores sound after it, so a write error reaches the
 * caller only from Close, which commits the file to its final name when nothing failed.
 */
#include "platform/capture/wav_file.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

namespace mireldan {

std::unique_ptr<WavFile> WavFile::Open(const std::string& path, std::string& error) {
  std::optional<PendingPath> pending = PendingPath::File(path, error);
  if (!pending) return nullptr;
  SF_INFO info{};
  info.samplerate = AudioTrack::kRateHz;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(pending->Temporary().c_str(), SFM_WRITE, &info);
  if (!file) {
    error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  return std::unique_ptr<WavFile>(new WavFile(std::move(*pending), file));
}

WavFile::~WavFile() {
  if (file_) sf_close(file_);
}

void WavFile::TakeAudio(const gf1::StereoFrame* frames, size_t count) {
  // The cast below passes frames as interleaved shorts, so a frame must be two shorts without
  // padding.
  static_assert(sizeof(gf1::StereoFrame) == 2 * sizeof(short));
  const auto wanted = static_cast<sf_count_t>(count);
  if (!failure_.empty()) return;
  errno = 0;
  if (sf_writef_short(file_, reinterpret_cast<const short*>(frames), wanted) != wanted)
    failure_ = errno ? std::strerror(errno) : sf_strerror(file_);
}

bool WavFile::Close(std::string& error) {
  // Closing completes the WAV header, so it comes before the commit.
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (failure_.empty() && closed != 0) failure_ = sf_error_number(closed);
  if (!failure_.empty()) {
    error = "cannot write " + path_.Final() + ": " + failure_;
    return false;
  }
  return path_.Commit(error);
}

}  // namespace mireldan
