#pragma once
// A 16-bit WAV or FLAC file, the type chosen by the name's extension, stereo
// or mixed down to mono. A file that is not finished is removed.
#include <memory>
#include <string>
#include <vector>

#include "platform/gf1/stereo_frame.h"

typedef struct sf_private_tag SNDFILE;

namespace mireldan {

class SoundFile {
 public:
  // nullptr and the reason when it cannot be made.
  static std::unique_ptr<SoundFile> Create(const std::string& path, int rate_hz, bool mono, std::string& reason);
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  void Write(const gf1::StereoFrame* frames, size_t count);
  // False and the reason when a write or the close failed.
  bool Close(std::string& reason);

 private:
  SoundFile(std::string path, SNDFILE* file, bool mono)
      : path_(std::move(path)), file_(file), mono_(mono), buffer_(kBufferSamples) {}
  void Flush();

  // The player hands on a timer period at a time; a write per period would
  // cost more than the rendering.
  static constexpr size_t kBufferSamples = 1 << 17;

  std::string path_;
  SNDFILE* file_;
  bool mono_;
  std::vector<short> buffer_;
  size_t used_ = 0;  // frames in buffer_
  std::string failure_;
};

// True for the names Create takes.
bool KnownSoundFileType(const std::string& path);

}  // namespace mireldan
