#pragma once
// The show on the machine in virtual time, as the program runs it: the VGA
// on the machine's bus and clock, drawing to a recording screen over a text
// screen, the frame buffer from a heap with a budget, the card's output kept.
#include <cstdint>
#include <vector>

#include "engine/machine.h"
#include "intro/intro.h"
#include "platform/capture/recording_screen.h"
#include "platform/host/heap_memory.h"
#include "platform/vga/vga.h"

namespace mireldan {

struct ShowRig {
  // files: where the player looks for its module. With
  // `card_from_environment` the card sits where ULTRASND puts it.
  explicit ShowRig(Files& files, bool card_from_environment = false)
      : machine({.sink = [this](const gf1::StereoFrame* frames,
                                size_t count) { output.insert(output.end(), frames, frames + count); },
                 .files = &files,
                 .card_from_environment = card_from_environment}) {
    vga.Attach(machine.Bus());
  }
  int Run() {
    player.InitPlayer();
    IntroMachine intro{machine.Bus(), vga, text, memory, player};
    return RunIntro(intro, state);
  }
  uint64_t LoudFrames() const {
    uint64_t loud = 0;
    for (const gf1::StereoFrame& frame : output) loud += frame.left != 0 || frame.right != 0;
    return loud;
  }

  std::vector<gf1::StereoFrame> output;
  Machine machine;
  VirtualClock& clock = machine.Virtual();
  Player& player = machine.player();
  TextScreen text;
  RecordingScreen screen{&text};
  Vga vga{clock, &screen};
  HeapMemory memory;
  IntroState state;
};

}  // namespace mireldan
