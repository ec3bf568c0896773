#pragma once
// What the loader read from a module, as text for people.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/input_file.h"
#include "engine/module_check.h"
#include "player/player_state.h"

namespace mireldan {

// "1:04.0": minutes, seconds and tenths.
std::string FormatMinutes(double seconds);

// The sample table: a heading, then each sample that has a length or a
// name as the loader stored it (bytes, loop, volume, finetune).
std::vector<std::string> SampleLines(const ModuleHeader& header, const PlayerState& loaded);

// The header fields, the layout the loader took, and each sample as the
// loader stored it (bytes, loop, volume, finetune), then the song's length.
void WriteModuleInfo(const std::string& path, const ModuleHeader& header, const PlayerState& loaded,
                     uint32_t song_periods, std::FILE* out);

}  // namespace mireldan
