#pragma once
// A song rendered faster than real time: the card's output in virtual time,
// brought to the asked rate, as many frames as the song's time holds.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/module_check.h"
#include "platform/gf1/stereo_frame.h"

namespace mireldan {

// The most passes, and the longest render: as long as the most passes of
// songs cut after an hour.
inline constexpr int kMaxPasses = 100;
inline constexpr int kMaxRenderSeconds = kMaxPasses * 3600;

struct RenderOptions {
  int passes = 1;
  double seconds = 0;   // up to kMaxRenderSeconds: the render ends there if the passes have not
  int rate_hz = 48000;  // 0: the card's own rate
  // The song is planned first (the player alone, without the card) so that
  // progress is told the fraction done; otherwise it is told 0.
  bool measure_progress = false;
  // The replay mode, and the stereo separation and gain the frames get
  // before they are resampled.
  ReplaySettings replay = {};
};

struct RenderedSong {
  int rate_hz = 0;
  uint64_t frames = 0;
  bool complete = true;  // false: cut after an hour of a song that never came back
  ModuleCheck refusal;   // why the load was refused (nothing rendered)
};

using FrameWriter = std::function<void(const gf1::StereoFrame* frames, size_t count)>;
// Called now and then with the fraction of the song rendered; false stops
// the render there.
using RenderProgress = std::function<bool(double done)>;

// The most frames a render of the module can write, from the time it is
// given; when that is more than `plan_above`, from the song's planned
// length (which costs a play of the song without the card).
uint64_t MaxRenderFrames(const std::vector<uint8_t>& module, const RenderOptions& options, int rate_hz,
                         uint64_t plan_above);

// Loads the module (the machine keeps it, so a caller done with it moves it
// in) and renders it.
RenderedSong RenderSong(std::vector<uint8_t> module, const RenderOptions& options, const FrameWriter& write,
                        const RenderProgress& progress = {});

}  // namespace mireldan
