#pragma once
// What the comparisons with libxmp share: a corpus module and libxmp's play
// of it frame by frame, the pitch compared through our frequency table, and
// the counts a comparison reports.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "player/card_tables.h"
#include "player/player_state.h"

namespace mireldan {

// Half an hour of play at most; every song here comes back well before.
inline constexpr uint64_t kMaxPeriods = 1800 * 1193182ull / 1193;
inline constexpr int kMaxPeerFrames = 1800 * 102;

struct PeerChannel {
  double period;
  int volume, sample;
};
struct PeerTick {
  int order, row, frame;
  std::array<PeerChannel, kMaxChannels> channels;
};
struct PeerSong {
  std::vector<PeerTick> ticks;
  double seconds = 0;          // as played, frame by frame
  bool first_tracker = false;  // it reads the file as the first tracker's
};

// A corpus module's bytes and libxmp's play of it.
struct PeerCase {
  std::vector<uint8_t> module;
  PeerSong peer;
};

// The case for a corpus module name, or why the test skips it: `mode`
// refuses it, or libxmp does.
std::optional<PeerCase> LoadPeerCase(const std::string& name, ReplayMode mode, std::string* skip);

// Whether libxmp's period, within slack units, is our frequency.
bool PeerPitchIs(const FrequencyTable& frequencies, double peer_period, uint16_t frequency, int slack);

// "order/row/tick", as the reports show a position.
std::string Position(int order, int row, int tick);

struct ReportCounts {
  size_t compared = 0, agreeing = 0, explained = 0;
  std::map<std::string, size_t> by_difference;
  std::vector<std::string> unexplained;
  std::string flow;  // why the comparison stopped early, if it did

  // One compared tick: it agrees (the same, or heard alike), or every
  // difference in it is listed, or neither.
  void Count(bool agrees, bool all_explained) {
    if (agrees)
      ++agreeing;
    else if (all_explained)
      ++explained;
  }
  // "; name count" for each listed difference met.
  std::string DifferenceCounts() const;
};

}  // namespace mireldan
