#include "video/logo.h"

namespace mireldan {

void DrawLogo(LogoPhase& phase, const EffectTables& tables, const Picture& texture, FrameBuffer& target) {
  uint16_t s = phase.S, l = phase.L;
  for (int r = 0; r < kLogoRows; ++r) {
    l = (l + 5) & kWaveMask;
    s = (s + 6) & kWaveMask;
    const int shift = tables.LogoShift[s];
    // Texel (40 + x + shift, 43 + r + lift): 13800 = 320 x 43 + 40.
    const uint8_t* source = texture.data() + 13800 + tables.RowOffset[r] + shift;
    uint8_t* out = target.data() + (kLogoTop + r) * kScreenWidth + kLogoLeft;
    for (int x = 0; x < kLogoColumns; ++x) {
      const int lift = tables.LogoLift[(l + x) & kWaveMask] >> 1;
      const uint8_t texel = source[x + tables.RowOffset[lift]];
      if (texel) out[x] = texel;
    }
  }
  phase.S = static_cast<uint16_t>(phase.S + 4);
  phase.L = static_cast<uint16_t>(phase.L - 3);
}

}  // namespace mireldan
