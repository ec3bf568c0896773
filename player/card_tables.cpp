/*
 * Fills entries 108 to 908 and leaves the lower ones untouched.
 */
#include "player/card_tables.h"

namespace mireldan {

void ComputeFrequencyTable(FrequencyTable& table) {
  for (uint16_t p = kFrequencyPeriodFirst; p <= kFrequencyPeriodLast; ++p) table[p] = FrequencyForPeriod(p);
}

}  // namespace mireldan
