#pragma once
// The signatures at byte 1080 that mark the 31-sample layout, with the
// channel count and volume scale each one gives. The loader reads by them,
// and the checks that name a file's layout before it is loaded use the same
// list, so a new signature is added here alone.
#include <array>
#include <cstdint>
#include <cstring>

#include "player/player_state.h"

namespace mireldan {

struct Signature {
  char text[4];
  uint16_t channels;
  uint16_t volume_scale;
};

inline constexpr std::array<Signature, 5> SignatureTable = {{
    {{'M', '.', 'K', '.'}, 4, 64},
    {{'F', 'L', 'T', '4'}, 4, 64},
    {{'6', 'C', 'H', 'N'}, 6, 48},
    {{'8', 'C', 'H', 'N'}, 8, 32},
    {{'O', 'C', 'T', 'A'}, 8, 32},
}};
inline constexpr uint16_t kSignatureAt = 1080;

// What trackers write for more than 64 patterns, laid out as M.K.; read in
// tracker mode only.
inline constexpr Signature kManyPatternsSignature = {{'M', '!', 'K', '!'}, 4, 64};

// The first entry whose four bytes match, or null.
inline const Signature* MatchSignature(const uint8_t* bytes, ReplayMode mode = ReplayMode::kSeed) {
  for (const Signature& entry : SignatureTable)
    if (std::memcmp(entry.text, bytes, 4) == 0) return &entry;
  if (mode == ReplayMode::kTracker && std::memcmp(kManyPatternsSignature.text, bytes, 4) == 0)
    return &kManyPatternsSignature;
  return nullptr;
}

}  // namespace mireldan
