// MIRELDAN.EXE: the show wired to the PC itself.
#include "intro/intro.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_display.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_ports.h"
#include "platform/dos/dos_timer.h"
#include "player/front_end.h"

namespace mireldan {
namespace {

struct Machine {
  explicit Machine(LoaderServices& services) : real(services) {}
  RealMode real;
  DosPorts ports;
  DosDisplay display{real};
  DosConsole console{real};
  DosMemory memory{real};
  DosFiles files{real};
  DosEnvironment environment{real};
  DosTimer timer{real};
  Player player{{ports, files, memory, environment, timer, timer}};
  IntroState state;
};

}  // namespace

int DosMain(LoaderServices& services) {
  static Machine machine(services);
  machine.player.InitPlayer();
  IntroMachine intro{machine.ports, machine.display, machine.console, machine.memory, machine.player};
  return RunIntro(intro, machine.state);
}

}  // namespace mireldan
