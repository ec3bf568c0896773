// Any bytes as the intro's module: loaded, then about three seconds of music.
#include <cstddef>
#include <cstdint>

#include "fuzz/play_module.h"

namespace {
constexpr uint32_t kPeriods = 3000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mireldan::PlayModuleBytes(data, size, kPeriods);
  return 0;
}
