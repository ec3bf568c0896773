#pragma once
// The show wired to the PC, through the ports it is handed.
#include "platform/dos/loader_services.h"
#include "platform/ports.h"

namespace mireldan {

// Runs once; a processor exception on the way resets the card before the
// loader exits.
int RunShow(LoaderServices& services, PortIo& ports);

}  // namespace mireldan
