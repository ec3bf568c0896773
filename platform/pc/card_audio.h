#pragma once
// The sound card's output in virtual time: brings the card up to a time by
// rendering exactly the frames that have begun by then, at 617400 / active
// voices Hz, and hands them on. Frame counts come from integer times, so two
// runs give the same frames.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/gf1/card.h"
#include "platform/time/clock.h"
#include "platform/time/virtual_clock.h"

namespace mireldan {

// The timed device first: the timer driver reaches it every period without
// adjusting the pointer; a render's port accesses come in directly.
class CardAudio final : public TimedDevice, public PortDevice {
 public:
  using Sink = std::function<void(const gf1::StereoFrame* frames, size_t count)>;

  // card_lock: held while the card renders, when another thread writes its
  // ports (through a GuardedDevice with the same lock).
  explicit CardAudio(gf1::Card& card, Sink sink = {}, std::mutex* card_lock = nullptr)
      : card_(card), sink_(std::move(sink)), card_lock_(card_lock) {}

  // From here on the frames due are rendered in large pieces: when a
  // buffer's worth is due, when the processor reaches the card's ports (this
  // takes them over on the bus, so no access sees the card behind its time)
  // and at Flush. Nothing else reaches the card's state, so the frames are
  // the same; a timer period's few dozen frames at a time cost far more.
  void Defer(PortBus& bus);
  // Renders every frame due so far. Every port access asks: the answer is
  // kept until the time moves on.
  void Flush() {
    if (Behind()) CatchUp();
  }

  // PortDevice, once deferred: the card's memory poked in one block, the
  // frames due before it rendered first, as the first poke would.
  bool PokeMemoryBlock(uint16_t base, uint32_t address, const uint8_t* bytes, uint32_t count) override {
    if (base != card_.Base()) return false;
    Flush();
    const auto hold = HoldCard();
    card_.PokeMemoryBlock(address, bytes, count);
    return true;
  }

  void RunUntil(Picoseconds when) override;
  uint64_t FramesRendered() const { return frames_; }
  // The earliest time by which `frames` frames in all are due, at the
  // card's present rate.
  Picoseconds TimeOfFrame(uint64_t frames) const;

 private:
  friend class DeferredCardPorts;

  // PortDevice, in front of the card once deferred. An access with nothing
  // due goes straight on to the card, setting up no frame of its own.
  uint16_t Read(uint16_t port, IoWidth width) override {
    return Behind() ? ReadAfterCatchingUp(port, width) : card_.Read(port, width);
  }
  void Write(uint16_t port, IoWidth width, uint16_t value) override {
    if (Behind()) return WriteAfterCatchingUp(port, width, value);
    card_.Write(port, width, value);
  }

  std::unique_lock<std::mutex> HoldCard() const;
  uint8_t CardVoices() const;
  // The frames begun by rendered_to_, worked out once per time reached: a
  // timer period only moves the time on, the division waits for a reader.
  uint64_t Due() const;
  // When `frame` begins at the present rate.
  Picoseconds StartOf(uint64_t frame) const;
  // Frames may be due: the time has moved on since the last count, or
  // frames counted are not rendered yet.
  bool Behind() const { return due_at_ != rendered_to_ || frames_ < due_; }
  [[gnu::noinline]] void CatchUp();
  [[gnu::noinline]] uint16_t ReadAfterCatchingUp(uint16_t port, IoWidth width);
  [[gnu::noinline]] void WriteAfterCatchingUp(uint16_t port, IoWidth width, uint16_t value);
  void Render();

  gf1::Card& card_;
  Sink sink_;
  std::mutex* card_lock_;
  // The rate holds from the anchor on; a new voice count sets a new anchor.
  Picoseconds anchor_ = 0;
  uint64_t anchor_frames_ = 0;
  uint8_t voices_ = 0;
  uint64_t frames_ = 0;  // rendered and handed on
  Picoseconds rendered_to_ = 0;
  mutable uint64_t due_ = 0;  // begun by due_at_
  mutable Picoseconds due_at_ = 0;
  Picoseconds full_at_ = 0;  // deferred: when a buffer's worth is due
  bool deferred_ = false;
  std::array<gf1::StereoFrame, 4096> buffer_{};
};

// The processor's ports in a render with the card deferred: an access the
// bus gives to the card is made here in line, with no call through the
// device's table; any other goes on to the bus. Every device sees the same
// accesses as through the bus alone.
class DeferredCardPorts final : public PortIo {
 public:
  DeferredCardPorts(PortBus& bus, CardAudio& audio) : bus_(bus), audio_(audio) {}

  uint8_t In8(uint16_t port) override {
    if (!ToCard(port)) return bus_.In8(port);
    return static_cast<uint8_t>(audio_.Read(port, IoWidth::kByte));
  }
  uint16_t In16(uint16_t port) override { return ToCard(port) ? audio_.Read(port, IoWidth::kWord) : bus_.In16(port); }
  void Out8(uint16_t port, uint8_t value) override {
    if (!ToCard(port)) return bus_.Out8(port, value);
    audio_.Write(port, IoWidth::kByte, value);
  }
  void Out16(uint16_t port, uint16_t value) override {
    if (!ToCard(port)) return bus_.Out16(port, value);
    audio_.Write(port, IoWidth::kWord, value);
  }
  bool WriteCardMemory(uint16_t card_port, uint32_t address, const uint8_t* bytes, uint32_t count) override {
    return bus_.WriteCardMemory(card_port, address, bytes, count);
  }

 private:
  bool ToCard(uint16_t port) const { return bus_.DeviceAt(port) == &audio_; }

  PortBus& bus_;
  CardAudio& audio_;
};

}  // namespace mireldan
