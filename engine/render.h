#pragma once
// A song rendered faster than real time: the card's output in virtual time,
// brought to the asked rate, as many frames as the song's time holds.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "platform/gf1/stereo_frame.h"

namespace mireldan {

struct RenderOptions {
  int passes = 1;
  double seconds = 0;   // more than 0: the render ends there if the passes have not
  int rate_hz = 48000;  // 0: the card's own rate
  // The song is planned first (the player alone, without the card) so that
  // progress is told the fraction done; otherwise it is told 0.
  bool measure_progress = false;
  // The replay mode, and the stereo separation and gain the frames get
  // before they are resampled.
  ReplaySettings replay;
};

struct RenderedSong {
  int rate_hz = 0;
  uint64_t frames = 0;
  bool complete = true;      // false: cut after an hour of a song that never came back
  uint16_t load_status = 0;  // the loader's, when it refused the module (nothing rendered)
};

using FrameWriter = std::function<void(const gf1::StereoFrame* frames, size_t count)>;
// Called now and then with the fraction of the song rendered; false stops
// the render there.
using RenderProgress = std::function<bool(double done)>;

// Loads the module and renders it.
RenderedSong RenderSong(const std::vector<uint8_t>& module, const RenderOptions& options, const FrameWriter& write,
                        const RenderProgress& progress = {});

}  // namespace mireldan
