#pragma once
// The audio track as a 16-bit stereo WAV file at the track's rate.
#include <memory>
#include <string>

#include "platform/capture/audio_track.h"
#include "platform/host/pending_path.h"

typedef struct sf_private_tag SNDFILE;

namespace mireldan {

class WavFile final : public AudioSink {
 public:
  static std::unique_ptr<WavFile> Open(const std::string& path, std::string& error);
  ~WavFile() override;

  void TakeAudio(const gf1::StereoFrame* frames, size_t count) override;
  bool Close(std::string& error);

 private:
  WavFile(PendingPath path, SNDFILE* file) : path_(std::move(path)), file_(file) {}

  PendingPath path_;
  SNDFILE* file_;
  std::string failure_;  // why the first write failed
};

}  // namespace mireldan
