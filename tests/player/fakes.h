/*
 * Turns expected port traffic and interrupt switching into plain lists that a test can compare
 * with what the player did. CardTraffic expands register-level calls into the same PortAccess
 * values, in order, that a recording bus logs. RecordingLock ties each interrupt switch to the
 * length of such a log, which places the switch between two accesses.
 */
#pragma once
// Small stand-ins and builders shared by the player's tests.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/interrupt_lock.h"
#include "player/card_io.h"
#include "tests/support/recording_bus.h"

namespace mireldan {

inline PortAccess Out8(uint16_t port, uint16_t value) { return {port, IoWidth::kByte, value, IoDirection::kWrite}; }
inline PortAccess Out16(uint16_t port, uint16_t value) { return {port, IoWidth::kWord, value, IoDirection::kWrite}; }
inline PortAccess In8(uint16_t port, uint16_t value) { return {port, IoWidth::kByte, value, IoDirection::kRead}; }
inline PortAccess In16(uint16_t port, uint16_t value) { return {port, IoWidth::kWord, value, IoDirection::kRead}; }

// Card traffic written the way the register map reads: one call per access.
class CardTraffic {
 public:
  explicit CardTraffic(uint16_t base = kDefaultCardPort) : base_(base) {}

  CardTraffic& Select(uint8_t voice) { return Add(Out8(base_ + 0x102, voice)); }
  // Each register access is two port accesses: the register number goes to base + 0x103, then the
  // data to base + 0x105 as a byte or base + 0x104 as a word. With base 0x220, W8(0x0C, 7) gives
  // 0x0C to 0x323 and 7 to 0x325.
  CardTraffic& W8(uint8_t r, uint8_t value) { return Add(Out8(base_ + 0x103, r)).Add(Out8(base_ + 0x105, value)); }
  CardTraffic& W16(uint8_t r, uint16_t value) { return Add(Out8(base_ + 0x103, r)).Add(Out16(base_ + 0x104, value)); }
  CardTraffic& R8(uint8_t r, uint8_t value = 0xFF) {
    return Add(Out8(base_ + 0x103, r)).Add(In8(base_ + 0x105, value));
  }
  CardTraffic& R16(uint8_t r, uint16_t value = 0xFFFF) {
    return Add(Out8(base_ + 0x103, r)).Add(In16(base_ + 0x104, value));
  }
  // A position register pair.
  CardTraffic& Address(uint8_t high, uint32_t address) {
    // The low half goes to the register numbered one above `high`, after the high half.
    const EncodedAddress encoded = EncodeAddress(address);
    return W16(high, encoded.high).W16(uint8_t(high + 1), encoded.low);
  }
  CardTraffic& Delay() {
    for (int n = 0; n < 6; ++n) Add(In8(base_, 0xFF));
    return *this;
  }
  CardTraffic& Mix(uint8_t value) { return Add(Out8(base_, value)); }
  CardTraffic& Add(const PortAccess& access) {
    accesses_.push_back(access);
    return *this;
  }
  const std::vector<PortAccess>& Accesses() const { return accesses_; }

 private:
  uint16_t base_;
  std::vector<PortAccess> accesses_;
};

// Records when interrupts went off and on, as positions in a bus log.
class RecordingLock final : public InterruptLock {
 public:
  // The lock keeps a reference, so the bus must outlive it. An event "disable@5" means that five
  // accesses were in the log when interrupts went off.
  explicit RecordingLock(const RecordingBus& bus) : bus_(bus) {}
  void DisableInterrupts() override { events_.push_back("disable@" + std::to_string(bus_.Log().size())); }
  void EnableInterrupts() override { events_.push_back("enable@" + std::to_string(bus_.Log().size())); }
  const std::vector<std::string>& Events() const { return events_; }

 private:
  const RecordingBus& bus_;
  std::vector<std::string> events_;
};

}  // namespace mireldan
