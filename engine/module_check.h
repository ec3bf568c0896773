#pragma once
// Which modules are played, and why the others are not, in the same words
// for every program: the header checked before the player sees it, then the
// player's own load and the samples card memory could not hold. Also the
// header fields the player itself has no use for (title, signature, sample
// names).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/front_end.h"
#include "player/player_state.h"

namespace mireldan {

class Machine;

// What became of a module. 0 to 3 are the player's own LoadStatus; the
// library's LoadResult numbers them the same.
enum class ModuleVerdict : uint16_t {
  kModule = 0,
  kDidNotOpen = 1,
  kTooShort = 2,  // empty, shorter than a header, or ends within the patterns its song plays
  kOutOfMemory = 3,
  kNotAModule = 4,        // no known signature and no 15-sample header; or larger than any module
  kUnknownLayout = 5,     // a signature this player does not read
  kSamplesDidNotFit = 6,  // card memory cannot hold every sample
};

struct ModuleCheck {
  ModuleVerdict verdict = ModuleVerdict::kModule;
  std::string reason;  // empty for kModule
  bool Plays() const { return verdict == ModuleVerdict::kModule; }
};

// The header alone, signatures read as `mode` reads them. The loader reads
// any file without a signature as the 15-sample layout; this refuses the
// ones whose header cannot be one, so that a stray file or a layout the
// player does not know is named instead of played as noise.
ModuleCheck CheckModuleHeader(const std::vector<uint8_t>& module, ReplayMode mode);

// After the player's load: its LoadStatus, then the samples it left out of
// card memory (a left-out sample would play whatever lies at its address).
struct ModuleHeader;
ModuleCheck CheckLoad(const ModuleHeader& header, const Player& player);

// The file read whole, as every program reads a module, or why not
// (kDidNotOpen). In engine/input_file.cpp.
ModuleCheck ReadModule(const std::string& path, std::vector<uint8_t>& module);

// Loads `module` on `machine` unless it is refused; a refused module is not
// left loaded. In engine/machine.cpp.
ModuleCheck LoadCheckedModule(Machine& machine, const std::vector<uint8_t>& module);

struct ModuleHeader {
  std::string title;
  std::string signature;  // the four bytes at 1080, printable; empty for the 15-sample layout
  int samples = 15;       // 31 or 15
  int channels = 4;       // as the signature names them
  std::array<std::string, kSampleCount> sample_names;
  // Each sample's length in bytes as the header gives it.
  std::array<uint32_t, kSampleCount> sample_bytes{};
};
ModuleHeader ReadModuleHeader(const std::vector<uint8_t>& module, ReplayMode mode);

// The card's output rate while the module plays, from its first frame: the
// active voices its channels make the card run (CardVoicesFor), 30870 Hz up
// to 8 channels, 19293.75 Hz at 32.
double ModuleCardRateHz(const ModuleHeader& header);

// One line naming the samples the load kept shorter than the header gives,
// with the length each plays to ("samples cut: 3 to 65534 bytes, 9 to 65534
// bytes"), or an empty string when every sample plays whole.
std::string SamplesCutLine(const ModuleHeader& header, const PlayerState& loaded);

}  // namespace mireldan
