/*
 * Finds a variable by walking the DOS environment block string by string.
 */
#include "platform/dos/dos_environment.h"

namespace mireldan {
namespace {

constexpr uint32_t kEnvironmentSegmentField = 0x2C;

}  // namespace

uint8_t DosEnvironment::Lookup(const char* name, char (&value)[kEnvironmentValueMax]) {
  const uint32_t psp = uint32_t{real_.Services().psp_segment} * 16;
  const uint16_t segment = *reinterpret_cast<const uint16_t*>(real_.At(psp + kEnvironmentSegmentField));
  // NAME=value strings, each zero-terminated; an empty one ends the block.
  const char* entry = reinterpret_cast<const char*>(real_.At(uint32_t{segment} * 16));
  while (*entry) {
    const char* n = name;
    const char* c = entry;
    while (*n && *c == *n) ++n, ++c;
    // The name must end where the equals sign stands: AB does not match ABC=1.
    if (!*n && *c == '=') {
      uint8_t length = 0;
      // The value is cut at kEnvironmentValueMax and gets no terminating zero; the returned length
      // marks its end.
      for (++c; *c && length < kEnvironmentValueMax; ++c) value[length++] = *c;
      return length;
    }
    while (*entry) ++entry;
    ++entry;
  }
  return 0;
}

}  // namespace mireldan
