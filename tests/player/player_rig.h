#pragma once
// A whole player on the PC in virtual time, the machine the programs use:
// the card at 0x220 and the timer path, the player's ports recorded on the
// way to them, in-memory files and DOS memory blocks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/machine.h"
#include "tests/support/recording_bus.h"

namespace mireldan {

struct PlayerRig {
  void Load(const std::vector<uint8_t>& module, const std::string& name = "song.mod") {
    files.Add(name, module);
    player.LoadModule(name.data(), static_cast<uint8_t>(name.size()));
  }
  // Runs timer periods until `count` more have raised their interrupt.
  void RunPeriods(uint64_t count) {
    for (uint64_t n = 0; n < count; ++n) clock.WaitUntil(pc.timer.NextPeriodEnd());
  }

  InMemoryFiles files;
  std::optional<RecordingBus> recorder;
  Machine machine{
      {.files = &files, .player_ports = [this](PortBus& bus) -> PortIo& { return recorder.emplace(&bus); }}};
  RecordingBus& ports = *recorder;
  VirtualClock& clock = machine.Virtual();
  gf1::Card& card = machine.Card();
  PcTimer& pc = machine.Timer();
  // The timer vector the player was given: it reads and sets the handler here.
  TimerVector& vector = machine.Watch();
  HostMemoryBlocks& memory = machine.Memory();
  HostEnvironment& environment = machine.Environment();
  Player& player = machine.player();
  PlayerState& state = player.State();
};

}  // namespace mireldan
