#pragma once
// The plasma and the logo over it in one pass: the logo's pixels are laid
// into the plasma's chunks before they are stored, so that each byte of the
// frame is written once and the plasma under the logo is never read back.
#include "video/effect_tables.h"
#include "video/frame.h"
#include "video/logo.h"
#include "video/plasma.h"

namespace mireldan {

// What DrawPlasma and then DrawLogo leave, byte for byte, with the same
// phases after. Takes the widest path the processor runs.
void DrawPlasmaAndLogo(Plasma& plasma, Logo& logo, const EffectTables& tables, PlasmaSteps steps,
                       const Picture& texture, FrameBuffer& target);

// The same, in chunks of 32 bytes in AVX2 code: only where
// WideByteVectorsRun(). Where no such code is built, the 16-byte path.
void DrawPlasmaAndLogoWideVectors(Plasma& plasma, Logo& logo, const EffectTables& tables, PlasmaSteps steps,
                                  const Picture& texture, FrameBuffer& target);

// The same, in chunks of 16 bytes; where there are no vectors, or for an even
// cell step, the two layers one after the other.
void DrawPlasmaAndLogoVectors(Plasma& plasma, Logo& logo, const EffectTables& tables, PlasmaSteps steps,
                              const Picture& texture, FrameBuffer& target);

}  // namespace mireldan
