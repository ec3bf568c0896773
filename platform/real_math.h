#pragma once
// Extended-precision reals for the one-time table computation: the platform
// supplies them (the x87 on the PC, the C library on the host).

namespace mireldan {

long double RealSine(long double radians);
long double RealCosine(long double radians);
// Round to nearest, ties to even.
long double RealRound(long double value);

}  // namespace mireldan
