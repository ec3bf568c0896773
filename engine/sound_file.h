#pragma once
// A 16-bit WAV or FLAC file, the type chosen by the name's extension, stereo
// or mixed down to mono. It is written under a temporary name and renamed
// into place when closed, so a file that is not finished is never seen and
// one that was there before stays as it was. "-" is a WAV on standard
// output and the null device takes one too: both are written as the frames
// come, the header first, nothing kept on disk. A WAV whose data would pass
// 4 GiB is an RF64 file. A WAV is written here; FLAC and a named RF64 file
// through libsndfile, loaded when first wanted.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gf1/stereo_frame.h"
#include "platform/host/pending_path.h"

typedef struct sf_private_tag SNDFILE;

namespace mireldan {

struct SndfileCalls;

class SoundFile {
 public:
  // `max_frames`: the most frames that will be written, which decides
  // between WAV and RF64. `stream_frames`: on standard output the frames
  // the header counts (max_frames unless given), and exactly as many go
  // out: more are cut, fewer made up with silence. nullptr and the reason
  // ("cannot write NAME: why") when it cannot be made.
  static std::unique_ptr<SoundFile> Create(const std::string& path, int rate_hz, bool mono, uint64_t max_frames,
                                           std::string& reason, uint64_t stream_frames = UINT64_MAX);
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  void Write(const gf1::StereoFrame* frames, size_t count);
  // A write has failed: nothing more will be written (a closed pipe).
  bool Failed() const { return !failure_.empty(); }
  // False and the reason when a write, the close or the rename failed; the
  // file is then removed.
  bool Close(std::string& reason);

 private:
  // Where the samples go: a file descriptor of our own WAV, or libsndfile.
  // A stream (standard output, the null device) is never sought: its
  // header is written first and stays.
  struct Target {
    int fd = -1;
    bool stream = false;
    bool owned = true;  // the descriptor is closed here
    const SndfileCalls* library = nullptr;
    SNDFILE* file = nullptr;
  };
  SoundFile(std::string name, std::optional<PendingPath> pending, Target target, int rate_hz, bool mono,
            uint64_t data_limit, uint64_t exact_frames)
      : name_(std::move(name)),
        pending_(std::move(pending)),
        target_(target),
        rate_hz_(rate_hz),
        mono_(mono),
        data_limit_(data_limit),
        frames_left_(exact_frames),
        exact_(exact_frames != UINT64_MAX),
        buffer_(kBufferSamples) {}
  void Flush();
  bool FinishWav();

  // The player hands on a timer period at a time; a write per period would
  // cost more than the rendering.
  static constexpr size_t kBufferSamples = 1 << 17;

  std::string name_;                    // as told: the path, or "standard output"
  std::optional<PendingPath> pending_;  // a named file
  Target target_;
  int rate_hz_;
  bool mono_;
  uint64_t data_limit_;   // bytes of samples the header can count
  uint64_t frames_left_;  // of those the header counts, when it counts them first
  bool exact_;
  std::vector<short> buffer_;
  size_t used_ = 0;  // frames in buffer_
  uint64_t written_bytes_ = 0;
  std::string failure_;
};

// True for the names Create takes: .wav, .flac, "-" and the null device.
bool KnownSoundFileType(const std::string& path);
// The most frames the file at `path` holds without turning to RF64.
uint64_t PlainFrameLimit(const std::string& path, bool mono);

}  // namespace mireldan
