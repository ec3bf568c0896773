#pragma once
// A whole player on a PC in virtual time: a recording port bus in front of
// the devices (the card at 0x220 and the timer path), in-memory files and
// DOS memory blocks.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host_environment.h"
#include "platform/host/host_memory_blocks.h"
#include "platform/host/in_memory_files.h"
#include "platform/pc/pc_machine.h"
#include "player/front_end.h"
#include "tests/support/recording_bus.h"

namespace mireldan {

struct PlayerRig {
  PlayerRig() { environment.Set("ULTRASND", std::nullopt); }

  void Load(const std::vector<uint8_t>& module, const std::string& name = "song.mod") {
    files.Add(name, module);
    player.LoadModule(name.data(), static_cast<uint8_t>(name.size()));
  }
  // Runs timer periods until `count` more have raised their interrupt.
  void RunPeriods(uint64_t count) {
    for (uint64_t n = 0; n < count; ++n) clock.WaitUntil(pc.timer.NextPeriodEnd());
  }

  VirtualClock clock;
  PcMachine machine{clock};
  RecordingBus ports{&machine.bus};
  gf1::Card& card = machine.card;
  PcTimer& pc = machine.pc;
  InMemoryFiles files;
  HostMemoryBlocks memory;
  HostEnvironment environment;
  Player player{{ports, files, memory, environment, pc.interrupts, pc.interrupts}};
  PlayerState& state = player.State();
};

}  // namespace mireldan
