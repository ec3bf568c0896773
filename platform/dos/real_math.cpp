#include "platform/real_math.h"

// The co-processor's own instructions, at its full precision.
namespace mireldan {

long double RealSine(long double radians) {
  long double result;
  asm("fsin" : "=t"(result) : "0"(radians));
  return result;
}

long double RealCosine(long double radians) {
  long double result;
  asm("fcos" : "=t"(result) : "0"(radians));
  return result;
}

// The control word after fninit rounds to nearest, ties to even.
long double RealRound(long double value) {
  long double result;
  asm("frndint" : "=t"(result) : "0"(value));
  return result;
}

}  // namespace mireldan
