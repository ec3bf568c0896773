#pragma once
// One row of the logo's word path: column x takes source[index[x]], a zero
// texel keeping the plasma byte under it. This file's twin for the DOS image
// is platform/dos/logo_row_486.cpp.
#include <cstdint>

namespace mireldan {

void DrawLogoRowWords(const uint8_t* source, const uint32_t* index, uint8_t* out);

}  // namespace mireldan
