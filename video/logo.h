#pragma once
// The logo, sampled from its texture through a horizontal wave per row and a
// vertical wave along diagonals, laid over the plasma.
#include <array>
#include <cstdint>

#include "video/byte_vectors.h"
#include "video/effect_tables.h"
#include "video/frame.h"

namespace mireldan {

struct LogoPhase {
  uint16_t S = 0;  // shift phase; stored unmasked, used modulo 512
  uint16_t L = 0;  // lift phase
  bool operator==(const LogoPhase&) const = default;
};

// The rectangle of the frame that the logo covers.
inline constexpr int kLogoLeft = 40, kLogoColumns = 231;
inline constexpr int kLogoTop = 38, kLogoRows = 106;

inline constexpr int kLogoChunk = 16;  // pixels drawn together by the fast path

// The lift wave in texture rows, read along the columns: entry t is
// LogoLift[t mod 512] / 2. The wave is smooth and changes at most every 8
// columns, so a chunk of 16 needs only three rows of the texture, from its
// lowest lift down: for a chunk starting at t, their offsets in the texture
// and each pixel's lift above the lowest, so that drawing it looks nothing up.
struct LiftChunk {
  std::array<int8_t, kLogoChunk> rise;  // 0..2
  std::array<uint32_t, 3> rows;
};

// Entry t for every t a logo row reaches, unmasked, so that a row's chunks
// lie at fixed distances from its first. Only the fast path reads them:
// without vectors they take no room.
struct LiftWalk {
  bool built = false;
  std::array<uint8_t, kWaveLength + kLogoColumns + kLogoChunk> rows{};
  std::array<LiftChunk, kByteVectors ? kWaveLength + kLogoColumns : 0> chunks{};
  uint8_t spread = 0;  // the largest lift range within one chunk: 2
};

// For the path without vectors: where each column's texel lies from its
// row's source, entry t being t + RowOffset[LogoLift[t mod 512] / 2], so that
// four columns gather with four loads and no arithmetic.
struct LiftIndex {
  bool built = false;
  std::array<uint32_t, kWaveLength + kLogoColumns> at{};
};

struct Logo {
  LogoPhase phase;
  LiftWalk walk;  // built from the tables on first use
  LiftIndex index;
};

// Non-zero texels replace the plasma; zero is transparent. Writes nothing
// outside the rectangle.
void DrawLogo(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target);

// The same, four pixels to a 32-bit word: the path where there are no
// vectors. DrawLogo takes it there.
void DrawLogoWords(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target);

// The same, pixel by pixel as the loop is written down.
void DrawLogoPlain(LogoPhase& phase, const EffectTables& tables, const Picture& texture, FrameBuffer& target);

}  // namespace mireldan
