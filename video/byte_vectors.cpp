#include "video/byte_vectors.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace mireldan {

bool WideByteVectorsRun() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  // Bits 1 and 2 of XCR0: the system saves the SSE and the AVX registers.
  uint32_t saved = 0, high = 0;
  asm("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  if ((saved & 6) != 6) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
#else
  return false;
#endif
}

}  // namespace mireldan
