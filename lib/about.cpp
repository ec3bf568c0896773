// What the library says of itself: its version and its load results in words.
#include <array>

#include "mireldan/player.h"

namespace mireldan {
namespace {

// By LoadResult's value.
constexpr std::array<const char*, 9> kLoadResultText = {
    "loaded",
    "the file did not open",
    "too short",
    "not enough memory",
    "not a module",
    "a layout this player does not read",
    "samples did not fit in card memory",
    "no player",
    "invalid argument",
};

}  // namespace

const char* LoadResultText(LoadResult result) {
  const auto index = static_cast<size_t>(result);
  return index < kLoadResultText.size() ? kLoadResultText[index] : "not a load result";
}

uint32_t Version() { return MIRELDAN_VERSION_NUMBER; }

}  // namespace mireldan
