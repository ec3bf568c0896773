// MIRELDAN.EXE: the show on the PC's own ports.
#include "platform/dos/dos_ports.h"
#include "platform/dos/show.h"

namespace mireldan {

int DosMain(LoaderServices& services) {
  static DosPorts ports;
  return RunShow(services, ports);
}

}  // namespace mireldan
