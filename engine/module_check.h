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

// What a header can be. The loader reads any file without a signature as
// the 15-sample layout; the check refuses the ones whose header cannot be
// one, so that a stray file or a layout the player does not know is named
// instead of played as noise.
enum class ModuleVerdict {
  kModule,
  kEmpty,
  kTooShort,       // shorter than the smallest header
  kUnknownLayout,  // a signature the loader does not know
  kNotAModule,
};

struct ModuleCheck {
  ModuleVerdict verdict;
  std::string reason;  // empty for kModule
};
ModuleCheck CheckModuleHeader(const std::vector<uint8_t>& module);

// Why the bytes are no module the player can play, or an empty string.
std::string RefusalReason(const std::vector<uint8_t>& module);

struct ModuleHeader {
  std::string title;
  std::string signature;  // the four bytes at 1080, printable; empty for the 15-sample layout
  std::array<std::string, kSampleCount> sample_names;
  // Each sample's length in bytes as the header gives it.
  std::array<uint32_t, kSampleCount> sample_bytes{};
};
ModuleHeader ReadModuleHeader(const std::vector<uint8_t>& module);

// The samples (numbered from 1) the header gives points to but the load left
// out of card memory: the loader leaves out a sample that does not fit.
std::vector<int> SamplesLeftOut(const ModuleHeader& header, const PlayerState& loaded);

// One line naming the samples the load kept shorter than the header gives,
// with the length each plays to ("samples cut: 3 to 65534 bytes, 9 to 65534
// bytes"), or an empty string when every sample plays whole.
std::string SamplesCutLine(const ModuleHeader& header, const PlayerState& loaded);

}  // namespace mireldan
