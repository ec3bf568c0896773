#pragma once
// The two built-in pictures, drawn from scratch.
#include "video/frame.h"

namespace mireldan::art {

Picture DrawClosingPicture();
Picture DrawLogoTexture();

}  // namespace mireldan::art
