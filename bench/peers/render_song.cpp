// render_song MODULE OUT.wav: one pass of a song through the player, the
// emulated card and the track's resampler into a 48 kHz WAV, in virtual time.
// The peer comparison falls back on it where modplay cannot render.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/sound_file.h"
#include "platform/capture/audio_track.h"
#include "player/trace.h"

namespace mireldan {
namespace {

// The track hands on a timer period's frames at a time; the file takes them
// in large writes.
class BufferedSink final : public AudioSink {
 public:
  explicit BufferedSink(AudioSink& to) : to_(to) { frames_.reserve(kFrames); }
  ~BufferedSink() override { Flush(); }
  void TakeAudio(const gf1::StereoFrame* frames, size_t count) override {
    if (frames_.size() + count > kFrames) Flush();
    frames_.insert(frames_.end(), frames, frames + count);
  }
  void Flush() {
    if (!frames_.empty()) to_.TakeAudio(frames_.data(), frames_.size());
    frames_.clear();
  }

 private:
  static constexpr size_t kFrames = 1 << 16;
  AudioSink& to_;
  std::vector<gf1::StereoFrame> frames_;
};
class SoundSink final : public AudioSink {
 public:
  explicit SoundSink(SoundFile& file) : file_(file) {}
  void TakeAudio(const gf1::StereoFrame* frames, size_t count) override { file_.Write(frames, count); }

 private:
  SoundFile& file_;
};

// An hour of timer periods ends a song that never comes back to a played row.
constexpr uint64_t kMaxPeriods = 3600 * 1193182ull / 1193;

int Render(const char* module_path, const std::string& wav_path) {
  std::ifstream in(module_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "render_song: cannot open %s\n", module_path);
    return 1;
  }
  std::string error;
  auto wav = SoundFile::Create(wav_path, AudioTrack::kRateHz, false, kMaxPeriods * 1193 * AudioTrack::kRateHz / 1193182,
                               error);
  if (!wav) {
    std::fprintf(stderr, "render_song: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<AudioTrack> track;
  auto machine = std::make_unique<Machine>(
      MachineOptions{.sink = [&](const gf1::StereoFrame* f, size_t n) { track->Take(f, n); }});
  track = std::make_unique<AudioTrack>(machine->Card());
  SoundSink sink(*wav);
  BufferedSink buffered(sink);
  track->AddSink(buffered);
  Player& player = machine->player();
  player.ResetCard();
  machine->LoadModule({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  if (!player.ModuleLoaded()) {
    std::fprintf(stderr, "render_song: %s does not load\n", module_path);
    return 1;
  }
  SongPass pass;
  machine->Play([&](const PlayerState& state) { return pass.Continues(TakeTraceLine(state)); }, kMaxPeriods);
  player.StopMusic();
  track->Finish(machine->Clock().Now());
  buffered.Flush();
  if (!wav->Close(error)) {
    std::fprintf(stderr, "render_song: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace mireldan

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: render_song MODULE OUT.wav\n", stderr);
    return 2;
  }
  return mireldan::Render(argv[1], argv[2]);
}
