#pragma once
// The two built-in pictures, converted from assets/*.png at build time.
#include "video/frame.h"

namespace mireldan {

extern const Picture ClosingPicture;  // shown after the effect, then faded
extern const Picture LogoTexture;     // warped over the plasma; 0 is transparent

}  // namespace mireldan
