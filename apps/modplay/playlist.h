#pragma once
// The files a listener named, played one after another: in their order or
// shuffled, once or round again after the last, a file taken only when its
// turn comes (a refused one is said then and passed over from then on),
// the keys' next and previous file; and a summary at the end.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/modplay/live_player.h"
#include "apps/modplay/terminal.h"

namespace mireldan {

struct PlaylistOptions {
  bool shuffle = false;  // a new order each time round
  bool repeat = false;   // round again after the last file
};

// The module ready to play, or nullopt and why not (said already).
using TakeFile = std::function<std::optional<std::vector<uint8_t>>(const std::string& path, std::string& reason)>;

struct PlaylistResult {
  bool quit = false;  // the listener ended it (q)
  int signal = 0;     // the signal that ended it, or 0
  int files_played = 0;
  // The files passed over, each with its reason, in the order met.
  std::vector<std::pair<std::string, std::string>> skipped;
};

PlaylistResult PlayFiles(const std::vector<std::string>& files, const PlaylistOptions& options, const TakeFile& take,
                         LivePlayer& live, Terminal& terminal);

// "Played 3 of 5 files; skipped 2:" and a line for each skipped file.
std::string Summary(const PlaylistResult& result, size_t files);

}  // namespace mireldan
