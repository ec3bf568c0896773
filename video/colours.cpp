/*
 * Animates by rewriting palette entries alone. CycleColours changes only the palette in memory and
 * leaves the upload to its caller, while FadeOut uploads at each step itself.
 */
#include "video/colours.h"

#include "video/display_pipeline.h"

namespace mireldan {

void CycleColours(CyclePhase& phase, const EffectTables& tables, Palette& palette, int first, int last) {
  for (int n = first; n <= last; ++n) {
    PaletteEntry& entry = palette[n];
    entry.red = tables.RedLevel[tables.CycleIndex[(phase.C0 + n) & kWaveMask]];
    entry.green = tables.GreenBlueLevel[tables.CycleIndex[(2 * n + phase.C1) & kWaveMask]];
    entry.blue = tables.GreenBlueLevel[tables.CycleIndex[(phase.C2 + n) & kWaveMask]];
  }
  phase.C0 = (phase.C0 + 1) & kWaveMask;
  phase.C1 = (phase.C1 + 2) & kWaveMask;
  // The mask also wraps below zero: 1 - 3 = -2 becomes 510.
  phase.C2 = (phase.C2 - 3) & kWaveMask;
}

void FadeOut(PortIo& ports, Palette& palette) {
  auto lower = [](uint8_t& component) { component = component ? component - 1 : 0; };
  for (int step = 0; step < 64; ++step) {
    WaitRetrace(ports);
    // Uploading before lowering means a component of 63 reaches the screen as 0 on the 64th pass.
    UploadPalette(ports, palette);
    for (PaletteEntry& entry : palette) {
      lower(entry.red);
      lower(entry.green);
      lower(entry.blue);
    }
  }
}

}  // namespace mireldan
