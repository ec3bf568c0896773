#pragma once
// The lines of the live view, from what the player published at one moment.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/player_state.h"

namespace mireldan {

// What the view shows below the song's lines; key v goes to the next.
enum class LiveView { kMeters, kPattern, kSamples };
inline constexpr int kLiveViews = 3;

struct ViewState {
  std::string file;  // as named on the command line
  int file_number = 1, file_count = 1;
  std::string title;
  uint16_t channels = 4;
  uint16_t song_length = 1;
  uint16_t position = 0;  // from 0
  uint16_t pattern = 0;
  uint16_t row = 0;
  uint16_t speed = 6;
  uint16_t tick_rate_tenths = 500;
  double elapsed_seconds = 0, total_seconds = 0;
  bool plays_on = false;  // repeats until another file: total_seconds is a pass
  bool paused = false;
  std::string replay;                          // the replay mode's name
  std::array<double, kMaxChannels> peak_db{};  // each voice's peak since the last redraw
  std::array<bool, kMaxChannels> muted{};      // the listener's channel volume at 0
  LiveView shown = LiveView::kMeters;
  std::vector<std::string> pattern_lines;  // the pattern view's lines
  // The channels those lines show, from 0: all of them when they fit.
  int pattern_first_channel = 0, pattern_channels = 4;
  std::vector<std::string> sample_lines;  // the sample view's: its heading, then a line a sample
  // The lines after the heading shown, from 0: all of them when they fit.
  int sample_first = 0, sample_rows = 0;
  std::string status;  // the last change, for a moment
};

inline constexpr int kMeterCells = 32;
// Past this many channels the meters stand two to a line, half as long, so
// that 32 of them fit a terminal of 80 columns and 25 lines.
inline constexpr int kMeterLines = 16;

// `cells` cells for the levels 0..63, each cell two steps of 32 cells' and
// the odd step a half cell; '#' and '-' for a terminal without UTF-8.
std::string LevelMeter(uint16_t level, bool utf8, int cells = kMeterCells);
std::vector<std::string> ViewLines(const ViewState& view, bool utf8);

}  // namespace mireldan
