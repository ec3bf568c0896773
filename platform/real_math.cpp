#include "platform/real_math.h"

#include <cmath>

namespace mireldan {

long double RealSine(long double radians) { return std::sin(radians); }
long double RealCosine(long double radians) { return std::cos(radians); }
// nearbyint follows the rounding mode, which is to-nearest-even unless changed.
long double RealRound(long double value) { return std::nearbyint(value); }

}  // namespace mireldan
