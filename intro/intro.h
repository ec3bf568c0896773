#pragma once
// The show: music set-up, scroll-away, the effect, the closing picture, the
// fade and the closing text, once, in that order.
#include <cstdint>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "player/front_end.h"
#include "video/colours.h"
#include "video/effect_tables.h"
#include "video/frame.h"
#include "video/logo.h"
#include "video/plasma.h"

namespace mireldan {

inline constexpr uint16_t kFrameBudget = 3600;
inline constexpr int kScrollAwayLines = 51;
inline constexpr int kHoldRetraces = 301;
inline constexpr int kExitNoFrameBuffer = 203;

struct IntroMachine {
  PortIo& ports;
  Display& display;
  Console& console;
  Memory& memory;
  Player& player;
};

struct IntroState {
  uint16_t FramesLeft = kFrameBudget;  // from program load; nothing resets it
  Palette palette{};
  EffectTables tables{};
  Plasma plasma;
  Logo logo;
  CyclePhase cycle;
};

// Runs the whole show and returns the exit status.
int RunIntro(IntroMachine& machine, IntroState& state);

}  // namespace mireldan
