#pragma once
// A port bus that logs every access, for tests that check port traffic.
// Accesses go on to an inner bus when there is one; without one, reads
// return what the test queued, else the open-bus value.
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/bus/port_bus.h"

namespace mireldan {

enum class IoDirection : uint8_t { kRead, kWrite };

struct PortAccess {
  uint16_t port;
  IoWidth width;
  uint16_t value;
  IoDirection direction;
  bool operator==(const PortAccess&) const = default;
};

class RecordingBus final : public PortIo {
 public:
  explicit RecordingBus(PortIo* inner = nullptr) : inner_(inner) {}

  uint8_t In8(uint16_t port) override;
  uint16_t In16(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  void Out16(uint16_t port, uint16_t value) override;

  // Values for the next reads when there is no inner bus, in order.
  void QueueRead(uint16_t value) { queued_.push_back(value); }
  const std::vector<PortAccess>& Log() const { return log_; }
  void Clear() { log_.clear(); }

 private:
  uint16_t NextRead(uint16_t open_bus);

  PortIo* inner_;
  std::deque<uint16_t> queued_;
  std::vector<PortAccess> log_;
};

}  // namespace mireldan
