/*
 * Moves colours without touching pixels: one routine refills palette entries from sine-like
 * phases, the other dims and uploads the palette.
 */
#include "video/colours.h"

#include "video/display_pipeline.h"

namespace mireldan {

void CycleColours(CyclePhase& phase, const EffectTables& tables, Palette& palette, int first, int last) {
  // Entries run up to 255 and the phases to 511: inside the doubled tables.
  const uint8_t* red = &tables.cycle_red[phase.C0 & kWaveMask];
  const uint8_t* green = &tables.cycle_green_blue[phase.C1 & kWaveMask];
  const uint8_t* blue = &tables.cycle_green_blue[phase.C2 & kWaveMask];
  // Green runs through its table twice as fast; its furthest read is 2 * 255 + 511 = 1021.
  for (int n = first; n <= last; ++n) palette[n] = {red[n], green[2 * n], blue[n]};
  phase.C0 = (phase.C0 + 1) & kWaveMask;
  phase.C1 = (phase.C1 + 2) & kWaveMask;
  // The mask also wraps below zero: 0 - 3 becomes 509.
  phase.C2 = (phase.C2 - 3) & kWaveMask;
}

void FadeOut(PortIo& ports, Palette& palette) {
  auto lower = [](uint8_t& component) { component = component ? component - 1 : 0; };
  // The first upload is undimmed, so a component of 63 reaches 0 on the 64th.
  for (int step = 0; step < 64; ++step) {
    WaitRetrace(ports);
    UploadPalette(ports, palette);
    for (PaletteEntry& entry : palette) {
      lower(entry.red);
      lower(entry.green);
      lower(entry.blue);
    }
  }
}

}  // namespace mireldan
