#pragma once
// The palette animations: the cycling plasma colours and the closing fade.
#include <cstdint>

#include "platform/ports.h"
#include "video/effect_tables.h"
#include "video/frame.h"

namespace mireldan {

struct CyclePhase {
  uint16_t C0 = 0, C1 = 0, C2 = 0;  // each 0..511
  bool operator==(const CyclePhase&) const = default;
};

// Rewrites entries first..last (both included) and advances the phases.
void CycleColours(CyclePhase& phase, const EffectTables& tables, Palette& palette, int first, int last);

// 64 steps of retrace, upload, and every component lowered by one.
void FadeOut(PortIo& ports, Palette& palette);

}  // namespace mireldan
