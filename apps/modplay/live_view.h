#pragma once
// The lines of the live view, from what the player published at one moment.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/player_state.h"

namespace mireldan {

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
  bool paused = false;
  std::string replay;                          // the replay mode's name
  std::array<double, kMaxChannels> peak_db{};  // each voice's peak since the last redraw
  bool pattern_view = false;                   // the pattern instead of the meters
  std::vector<std::string> pattern_lines;      // its lines
};

inline constexpr int kMeterCells = 32;

// One cell per two steps of level, the odd step as a half cell; '#' and
// '-' for a terminal without UTF-8.
std::string LevelMeter(uint16_t level, bool utf8);
std::vector<std::string> ViewLines(const ViewState& view, bool utf8);

}  // namespace mireldan
