#pragma once
// A module as the programs take it: checked before the player sees it, and
// the header fields the player itself has no use for (title, signature,
// sample names).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/player_state.h"

namespace mireldan {

// Why the bytes are no module the player can play, or an empty string. The
// loader reads any file without a signature as the 15-sample layout; this
// refuses the ones whose header cannot be one, so that a stray file or a
// layout the player does not know is named instead of played as noise.
std::string RefusalReason(const std::vector<uint8_t>& module);

struct ModuleHeader {
  std::string title;
  std::string signature;  // the four bytes at 1080, printable; empty for the 15-sample layout
  std::array<std::string, kSampleCount> sample_names;
};
ModuleHeader ReadModuleHeader(const std::vector<uint8_t>& module);

}  // namespace mireldan
