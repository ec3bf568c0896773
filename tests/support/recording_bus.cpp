/*
 * Logs a read once its value is known and a write before it is passed on, so the log holds what
 * the caller got or sent.
 */
#include "tests/support/recording_bus.h"

namespace mireldan {

uint16_t RecordingBus::NextRead(uint16_t open_bus) {
  if (queued_.empty()) return open_bus;
  const uint16_t value = queued_.front();
  queued_.pop_front();
  return value;
}

uint8_t RecordingBus::In8(uint16_t port) {
  // A queued word is cut to its low byte: 0x1234 reads, and is logged, as 0x34. With an inner bus
  // the queue stays untouched.
  const uint8_t value = inner_ ? inner_->In8(port) : static_cast<uint8_t>(NextRead(0xFF));
  log_.push_back({port, IoWidth::kByte, value, IoDirection::kRead});
  return value;
}

uint16_t RecordingBus::In16(uint16_t port) {
  const uint16_t value = inner_ ? inner_->In16(port) : NextRead(0xFFFF);
  log_.push_back({port, IoWidth::kWord, value, IoDirection::kRead});
  return value;
}

void RecordingBus::Out8(uint16_t port, uint8_t value) {
  log_.push_back({port, IoWidth::kByte, value, IoDirection::kWrite});
  if (inner_) inner_->Out8(port, value);
}

void RecordingBus::Out16(uint16_t port, uint16_t value) {
  log_.push_back({port, IoWidth::kWord, value, IoDirection::kWrite});
  if (inner_) inner_->Out16(port, value);
}

}  // namespace mireldan
