#pragma once
// The intro's PC: the player's machine with the VGA on the same bus and the
// same clock, each retrace handed to `screen`. The programs that show the
// intro take it from here, as the others take their Machine.
#include <utility>

#include "engine/machine.h"
#include "platform/vga/vga.h"

namespace mireldan {

struct ShowMachine {
  // `screen` is only kept here: it may be made after the machine, before the
  // clock first moves.
  ShowMachine(MachineOptions options, Screen* screen) : pc(std::move(options)), vga(pc.Clock(), screen) {
    vga.Attach(pc.Bus());
  }
  Machine pc;
  Vga vga;
};

}  // namespace mireldan
