#pragma once
// An emulated VGA: the register file behind the CRT controller, sequencer,
// graphics controller and miscellaneous output ports, the DAC, the input
// status register and the 64 KiB of display memory at 0xA0000. The refresh
// timing comes from the registers, so whatever the logic programs is what the
// screen runs at.
#include <array>
#include <cstdint>

#include "platform/bus/port_bus.h"
#include "platform/display.h"
#include "platform/time/clock.h"

namespace mireldan {

struct VgaTiming {
  uint32_t dot_clock_hz;
  uint32_t dots_per_line;
  uint32_t lines_per_frame;
  uint32_t retrace_start_line;
  uint32_t retrace_end_line;  // first line after the retrace

  // Frames per second as an exact ratio.
  uint64_t DotsPerFrame() const { return uint64_t{dots_per_line} * lines_per_frame; }
  double RefreshHz() const { return double(dot_clock_hz) / double(DotsPerFrame()); }
};

struct DacEntry {
  uint8_t red, green, blue;  // 6-bit, 0..63
  bool operator==(const DacEntry&) const = default;
};
using DacColours = std::array<DacEntry, 256>;

// What the screen showed during one refresh period.
struct VgaFrame {
  VideoMode mode;
  Picoseconds shown_at;   // start of the period: the retrace before, or the mode set
  const uint8_t* memory;  // 64000 bytes in the effect mode
  const DacColours* dac;
};

// Whoever stands in front of the screen: a window, a recorder.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual void ModeSet(VideoMode mode, Picoseconds when) = 0;
  // Called at each vertical retrace that the logic waits for.
  virtual void Retrace(const VgaFrame& frame) = 0;
};

class Vga final : public PortDevice, public Display {
 public:
  Vga(HostClock& clock, Screen* screen);
  void Attach(PortBus& bus);

  // Display
  void SetVideoMode(VideoMode mode) override;
  uint8_t* VideoMemory() override { return memory_.data(); }

  // PortDevice
  uint16_t Read(uint16_t port, IoWidth width) override;
  void Write(uint16_t port, IoWidth width, uint16_t value) override;

  VideoMode Mode() const { return mode_; }
  VgaTiming Timing() const;
  const DacColours& Dac() const { return dac_; }
  uint8_t Crtc(uint8_t index) const { return crtc_[index]; }

 private:
  uint8_t ReadByte(uint16_t port);
  void WriteByte(uint16_t port, uint8_t value);
  uint8_t ReadInputStatus();
  void WriteCrtc(uint8_t value);
  // Keeps the beam on its line when the timing registers change.
  void Retime(VgaTiming before);
  uint64_t LineAt(Picoseconds when, const VgaTiming& timing) const;
  Picoseconds LineStart(uint64_t line, const VgaTiming& timing) const;
  bool InRetrace(uint64_t line, const VgaTiming& timing) const;

  HostClock& clock_;
  Screen* screen_;
  VideoMode mode_ = VideoMode::kText;

  uint8_t misc_ = 0;
  uint8_t sequencer_index_ = 0, graphics_index_ = 0, crtc_index_ = 0;
  std::array<uint8_t, 8> sequencer_{};
  std::array<uint8_t, 16> graphics_{};
  std::array<uint8_t, 32> crtc_{};

  uint8_t dac_write_index_ = 0, dac_read_index_ = 0;
  uint8_t dac_write_component_ = 0, dac_read_component_ = 0;
  DacColours dac_{};

  // The beam: line 0 of a frame began at anchor_, lines counted from there.
  Picoseconds anchor_ = 0;
  Picoseconds period_start_ = 0;  // start of the refresh period now on screen
  bool last_status_retrace_ = true;

  std::array<uint8_t, 65536> memory_{};
};

}  // namespace mireldan
