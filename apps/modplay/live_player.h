#pragma once
// Modules played in real time through the emulated card to the audio
// device, one after another, with the live view and the keys.
#include <memory>
#include <string>
#include <vector>

#include "apps/modplay/terminal.h"
#include "engine/input_file.h"
#include "engine/machine.h"
#include "engine/module_check.h"

namespace mireldan {

struct LiveMachine;

class LivePlayer {
 public:
  // passes: how often each song plays through before the next file (0: on
  // until the listener goes to another); pattern:
  // the view starts with the pattern instead of the meters. Opens the audio
  // device; without one it says so, and the songs play in silence.
  LivePlayer(int passes, ReplaySettings replay, bool pattern = false);
  ~LivePlayer();
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;

  enum class Outcome { kEnded, kNextFile, kPreviousFile, kQuit, kSignal };
  // The module has passed RefusalReason and loads.
  Outcome Play(const std::string& path, const std::vector<uint8_t>& module, int number, int count, Terminal& terminal);

 private:
  int passes_;
  bool pattern_view_ = false;
  std::unique_ptr<LiveMachine> machine_;
};

}  // namespace mireldan
