// Lays a score and its synthesised samples out as a 4-channel "M.K." module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/compose/score.h"
#include "tools/compose/synth.h"

namespace mireldan::compose {

// samples[i] is the data of score.samples[i].
std::vector<uint8_t> WriteModule(const Score& score, const std::vector<SampleData>& samples);

// The whole job: score text in, module file bytes out. Throws ScoreError.
std::vector<uint8_t> ComposeModule(const std::string& score_text);

}  // namespace mireldan::compose
