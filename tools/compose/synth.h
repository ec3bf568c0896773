// Turns a sample recipe into 8-bit signed sample data. Integer arithmetic
// only, so the same score gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/compose/score.h"

namespace mireldan::compose {

struct SampleData {
  std::vector<int8_t> data;  // always an even number of bytes
  uint32_t loop_start = 0;   // bytes
  uint32_t loop_length = 0;  // bytes; 0 when the sample plays once
};

// Throws ScoreError (at the recipe's line) for an unknown kind, a missing,
// unknown or out-of-range parameter.
SampleData Synthesise(const SampleRecipe& recipe);

}  // namespace mireldan::compose
