#pragma once
// The logo, sampled from its texture through a horizontal wave per row and a
// vertical wave along diagonals, laid over the plasma.
#include <cstdint>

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

// Non-zero texels replace the plasma; zero is transparent. Writes nothing
// outside the rectangle.
void DrawLogo(LogoPhase& phase, const EffectTables& tables, const Picture& texture, FrameBuffer& target);

}  // namespace mireldan
