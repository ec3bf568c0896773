#pragma once
// The PC as the player and the show reach it in virtual time: the port bus,
// the sound card at its base with its output, and the timer path, on one
// clock. Programs and tests add the VGA, the files and the player on top;
// the card's base comes from UltrasndCardPort, so the player finds it there.
#include <cstdint>
#include <utility>

#include "platform/bus/port_bus.h"
#include "platform/time/virtual_clock.h"
#include "platform/gf1/card.h"
#include "platform/pc/card_audio.h"
#include "platform/pc/timer_driver.h"

namespace mireldan {

struct PcMachine {
  explicit PcMachine(VirtualClock& clock, uint16_t card_base = gf1::Card::kDefaultBase, CardAudio::Sink sink = {})
      : card(card_base), audio(card, std::move(sink)), pc(clock, bus, &audio) {
    card.Attach(bus);
    clock.Add(pc.driver);
  }
  PcMachine(const PcMachine&) = delete;
  PcMachine& operator=(const PcMachine&) = delete;

  PortBus bus;
  gf1::Card card;
  CardAudio audio;
  PcTimer pc;
};

}  // namespace mireldan
