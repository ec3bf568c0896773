/*
 * Builds the DOS devices, the player and the intro state as one machine and returns what the intro
 * run on it returns. RunShow initialises the player, then gives the loader a fault entry that
 * resets the card, and only then starts the intro.
 */
#include "platform/dos/show.h"

#include "intro/intro.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_display.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_timer.h"
#include "player/front_end.h"

namespace mireldan {
namespace {

// Members are built in declaration order: real before the devices that take it, the player after
// them.
struct Machine {
  Machine(LoaderServices& services, PortIo& port_io) : real(services), ports(port_io) {}
  RealMode real;
  PortIo& ports;
  DosDisplay display{real};
  DosConsole console{real};
  DosMemory memory{real};
  DosFiles files{real};
  DosEnvironment environment{real};
  DosTimer timer{real};
  Player player{{ports, files, memory, environment, timer, timer}};
  IntroState state;
};

// The same reset as at the normal end, so that no voice plays on.
void ResetCardOnFault(void* player) { static_cast<Player*>(player)->ResetCard(); }

}  // namespace

int RunShow(LoaderServices& services, PortIo& ports) {
  // Static, so the player that fault_context points to outlives this call.
  static Machine machine(services, ports);
  machine.player.InitPlayer();
  services.fault_context = &machine.player;
  services.fault_entry = &ResetCardOnFault;
  IntroMachine intro{machine.ports, machine.display, machine.console, machine.memory, machine.player};
  return RunIntro(intro, machine.state);
}

}  // namespace mireldan
