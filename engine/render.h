#pragma once
// A song rendered faster than real time: the card's output in virtual time,
// brought to the asked rate, as many frames as the song's time holds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "engine/module_check.h"
#include "engine/song.h"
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
  bool complete = true;          // false: cut after an hour of a song that never came back
  ModuleCheck refusal;           // why the load was refused (nothing rendered)
  uint64_t clipped_samples = 0;  // at full scale after the listener's mix: CountClipped
};

// The tracker replay's first tick comes with the first period; its notes
// start five periods later (the card is ramped down at the fourth) and the
// card's volume ramp takes about one more to bring them up. Its renders (here
// and the library's) leave out the card's frames of those first seven
// periods, so that the first row sounds at 0, and run six periods past the
// tick that ends the song (the voices held there, silent), so that they last
// as the song.
inline constexpr uint64_t kTrackerLeadPeriods = 7;
inline constexpr uint64_t kTrackerTailPeriods = kTrackerLeadPeriods - 1;

// The card's frames a face leaves out before the song's first row, and
// those it adds after its end: in the tracker replay the periods above, in
// the seed replay none. Every face that hands on the card's sound cuts it so.
class SongEdges {
 public:
  SongEdges(ReplayMode mode, double card_rate_hz)
      : lead_(mode == ReplayMode::kTracker ? Frames(kTrackerLeadPeriods, card_rate_hz) : 0),
        tail_(mode == ReplayMode::kTracker ? Frames(kTrackerTailPeriods, card_rate_hz) : 0),
        lead_left_(lead_) {}

  uint64_t LeadFrames() const { return lead_; }
  uint64_t TailFrames() const { return tail_; }
  // Of the card's next frames, those heard: the lead is left out once.
  std::span<const gf1::StereoFrame> Heard(const gf1::StereoFrame* frames, size_t count) {
    const size_t left_out = static_cast<size_t>(std::min<uint64_t>(lead_left_, count));
    lead_left_ -= left_out;
    return {frames + left_out, count - left_out};
  }
  // The heard frames for the card's first `card_frames`, with the tail
  // when the song has come to its end there.
  uint64_t HeardFrames(uint64_t card_frames, bool ended) const {
    return card_frames - std::min(card_frames, lead_) + (ended ? tail_ : 0);
  }

 private:
  static uint64_t Frames(uint64_t periods, double card_rate_hz) {
    return static_cast<uint64_t>(std::llround(static_cast<double>(periods) * kPeriodSeconds * card_rate_hz));
  }
  uint64_t lead_, tail_, lead_left_;
};

using FrameWriter = std::function<void(const gf1::StereoFrame* frames, size_t count)>;
// Called now and then with the fraction of the song rendered; false stops
// the render there.
using RenderProgress = std::function<bool(double done)>;

// The processors this process may run on.
int UsableProcessors();

// The most frames a render of the module can write, from the time it is
// given; when that is more than `plan_above`, from the song's planned
// length (which costs a play of the song without the card).
uint64_t MaxRenderFrames(const std::vector<uint8_t>& module, const RenderOptions& options, int rate_hz,
                         uint64_t plan_above);

// Exactly the frames RenderSong writes for the module, found by playing it
// without the card first (0 when the loader refuses it): what a file
// written as it comes must count in its header.
uint64_t PlannedRenderFrames(const std::vector<uint8_t>& module, const RenderOptions& options);

// Loads the module (the machine keeps it, so a caller done with it moves it
// in) and renders it.
RenderedSong RenderSong(std::vector<uint8_t> module, const RenderOptions& options, const FrameWriter& write,
                        const RenderProgress& progress = {});

}  // namespace mireldan
