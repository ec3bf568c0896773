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

// The lift wave in texture rows, read along the columns: entry t is
// LogoLift[t mod 512] / 2. The wave is smooth, so a chunk of 16 columns
// spans at most three of its rows and one of 32 at most five: for a chunk of
// kChunk columns starting at t - kLiftLead, the offset in the texture of its
// lowest row and each pixel's lift above it, so that drawing it looks nothing
// up. The lead lets a chunk start where the frame's chunks do, 8 columns left
// of the logo. Entries for every t a logo row reaches, unmasked, so that a
// row's chunks lie at fixed distances from its first. Only a vector path
// reads them: where it is not built they take no room.
inline constexpr int kLiftLead = 8;
template <int kChunk, bool kBuilt>
struct LiftWalk {
  static constexpr int kEntries = kBuilt ? kWaveLength + kLogoColumns : 0;
  static constexpr int kSpread = kChunk == 16 ? 2 : 4;  // the lift range a chunk's drawing covers
  bool built = false;
  alignas(kChunk) std::array<std::array<int8_t, kChunk>, kEntries> rise{};
  std::array<uint16_t, kEntries> low{};  // 320 x the lowest lift
  uint8_t spread = 0;                    // the largest lift range within one chunk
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
  bool wide = WideByteVectorsRun();  // DrawLogo takes the 32-byte path
  // Each built from the tables on its path's first use.
  LiftWalk<16, kByteVectors> walk;
  LiftWalk<32, kWideByteVectors> wide_walk;
  LiftIndex index;
};

// Non-zero texels replace the plasma; zero is transparent. Writes nothing
// outside the rectangle. Takes the widest path the processor runs.
void DrawLogo(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target);

// The same, 32 pixels to a vector, in AVX2 code: only where
// WideByteVectorsRun(). Where no such code is built, the 16-byte path.
void DrawLogoWideVectors(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target);

// The same, 16 pixels to a vector; where there are none, DrawLogoWords.
void DrawLogoVectors(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target);

// The same, four pixels to a 32-bit word: the path where there are no
// vectors. DrawLogo takes it there.
void DrawLogoWords(Logo& logo, const EffectTables& tables, const Picture& texture, FrameBuffer& target);

// The same, pixel by pixel as the loop is written down.
void DrawLogoPlain(LogoPhase& phase, const EffectTables& tables, const Picture& texture, FrameBuffer& target);

// What the paths share with the pass that draws the plasma and the logo
// together (video/effect_frame.h): the walks, built once, and the step of
// the phases after a frame.
void BuildLiftWalk(LiftWalk<16, kByteVectors>& walk, const EffectTables& tables);
void BuildLiftWalk(LiftWalk<32, kWideByteVectors>& walk, const EffectTables& tables);
void AdvancePhase(LogoPhase& phase);

}  // namespace mireldan
