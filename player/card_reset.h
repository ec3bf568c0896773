#pragma once
// The card's reset and initialisation: all 32 voices stopped, 20 of them
// active at the quietest volume, and the pitch table computed afresh.
#include "platform/interrupt_lock.h"
#include "player/card_io.h"
#include "player/card_tables.h"

namespace mireldan {

void ResetAndInitialiseCard(CardIo& card, InterruptLock& interrupts, FrequencyTable& frequencies);
// The card runs `active` voices (14 to 32), those past the reset's 20 made
// ready as the reset makes its own.
void SetActiveVoices(CardIo& card, uint8_t active);

}  // namespace mireldan
