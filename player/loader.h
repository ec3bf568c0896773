#pragma once
// The module loader: song data and patterns into main memory, samples into
// card memory, then the voices' stereo positions.
#include <cstdint>

#include "platform/files.h"
#include "platform/memory_blocks.h"
#include "player/card_io.h"
#include "player/player_state.h"

namespace mireldan {

// LoadStatus values.
inline constexpr uint16_t kLoaded = 0;
inline constexpr uint16_t kFileDidNotOpen = 1;
inline constexpr uint16_t kFileTooShort = 2;  // it ends within its header or the patterns its song plays
inline constexpr uint16_t kNotEnoughMemory = 3;

// The longest sample the 16-bit columns hold; the rest of a longer one is
// passed over. The tracker replay plays the longest the format has.
inline constexpr uint32_t kMaxSampleBytes = 65534;
inline constexpr uint32_t kMaxTrackerSampleBytes = 131070;
inline constexpr uint16_t kSampleBufferParagraphs = 65536 / kParagraphBytes;

struct LoaderMachine {
  Files& files;
  MemoryBlocks& memory;
  CardIo& card;
};

// name is zero-terminated. Returns LoadStatus.
uint16_t LoadModuleFile(PlayerState& state, LoaderMachine& machine, const char* name);
void ReleaseModule(PlayerState& state, MemoryBlocks& memory);

}  // namespace mireldan
