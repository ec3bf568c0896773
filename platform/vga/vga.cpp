/*
 * Models the VGA as register arrays from which the beam position is computed on demand, with no
 * work between port accesses. Timing() derives the line and frame lengths from the registers;
 * LineAt and LineStart convert between clock time and lines counted from anchor_. Polling the
 * input status drives everything: it moves the clock to the next retrace edge and hands the
 * finished refresh period to the screen. Writes that can change the timing take the old timing
 * first, store the value and let Retime move anchor_.
 */
#include "platform/vga/vga.h"

#include <algorithm>

namespace mireldan {
namespace {

// Time from the anchor to the start of a line, rounded up so that the line
// found at that time is the line itself.
Picoseconds LineOffset(uint64_t line, const VgaTiming& timing) {
  const auto dots = static_cast<Uint128>(line) * timing.dots_per_line * kPicosecondsPerSecond;
  return static_cast<Picoseconds>((dots + timing.dot_clock_hz - 1) / timing.dot_clock_hz);
}

constexpr uint16_t kMiscWrite = 0x3C2, kMiscRead = 0x3CC;
constexpr uint16_t kSequencerIndex = 0x3C4, kSequencerData = 0x3C5;
constexpr uint16_t kDacReadIndex = 0x3C7, kDacWriteIndex = 0x3C8, kDacData = 0x3C9;
constexpr uint16_t kGraphicsIndex = 0x3CE, kGraphicsData = 0x3CF;
constexpr uint16_t kCrtcIndex = 0x3D4, kCrtcData = 0x3D5, kInputStatus = 0x3DA;

constexpr uint8_t kRetraceBit = 0x08;
constexpr uint8_t kCrtcProtect = 0x80;  // index 0x11 bit 7 locks indices 0x00..0x07

// Register sets the BIOS programs for the two modes the show uses.
struct ModeRegisters {
  uint8_t misc;
  // In this array and the two below, an element's position is its register index.
  std::array<uint8_t, 5> sequencer;
  std::array<uint8_t, 25> crtc;
  std::array<uint8_t, 9> graphics;
};

constexpr ModeRegisters kText = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
};

// For Timing() this gives 800 dots at 25.175 MHz where text gives 900 at 28.322 MHz; both have 449
// lines and refresh at about 70.09 Hz.
constexpr ModeRegisters kEffect = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
};

// Miscellaneous output bits 3..2 pick the crystal.
constexpr std::array<uint32_t, 4> kDotClockHz = {25'175'000, 28'322'000, 25'175'000, 28'322'000};

bool IsTimingRegister(uint8_t index) { return index <= 0x07 || index == 0x10 || index == 0x11; }

}  // namespace

// Starts in text mode without calling ModeSet; the screen first hears of a mode from SetVideoMode.
Vga::Vga(HostClock& clock, Screen* screen) : clock_(clock), screen_(screen) {
  const ModeRegisters& regs = kText;
  misc_ = regs.misc;
  std::copy(regs.sequencer.begin(), regs.sequencer.end(), sequencer_.begin());
  std::copy(regs.crtc.begin(), regs.crtc.end(), crtc_.begin());
  std::copy(regs.graphics.begin(), regs.graphics.end(), graphics_.begin());
  anchor_ = period_start_ = clock_.Now();
}

void Vga::Attach(PortBus& bus) {
  bus.Attach(kMiscWrite, kDacData, *this);  // 0x3C2..0x3C9
  bus.Attach(kMiscRead, kMiscRead, *this);
  bus.Attach(kGraphicsIndex, kGraphicsData, *this);
  bus.Attach(kCrtcIndex, kCrtcData, *this);
  bus.Attach(kInputStatus, kInputStatus, *this);
}

void Vga::SetVideoMode(VideoMode mode) {
  const ModeRegisters& regs = mode == VideoMode::kEffect ? kEffect : kText;
  misc_ = regs.misc;
  std::copy(regs.sequencer.begin(), regs.sequencer.end(), sequencer_.begin());
  std::copy(regs.crtc.begin(), regs.crtc.end(), crtc_.begin());
  std::copy(regs.graphics.begin(), regs.graphics.end(), graphics_.begin());
  // The BIOS clears display memory; its default colours are never seen by the
  // show (a cleared screen is index 0, black in every default palette).
  memory_.fill(0);
  dac_.fill({0, 0, 0});
  mode_ = mode;
  anchor_ = period_start_ = clock_.Now();
  last_status_retrace_ = true;
  if (screen_) screen_->ModeSet(mode, anchor_);
}

VgaTiming Vga::Timing() const {
  const uint8_t overflow = crtc_[0x07];
  const uint32_t vertical_total = crtc_[0x06] | (overflow & 0x01) << 8 | (overflow & 0x20) << 4;
  const uint32_t retrace_start = crtc_[0x10] | (overflow & 0x04) << 6 | (overflow & 0x80) << 2;
  // The retrace ends at the first line whose low four bits match index 0x11.
  const uint32_t end_bits = crtc_[0x11] & 0x0F;
  // Starting one line on makes end bits equal to those of the start line mean a retrace of 16
  // lines, not of none.
  uint32_t retrace_end = retrace_start + 1;
  while ((retrace_end & 0x0F) != end_bits) ++retrace_end;
  const uint32_t dots_per_character = (sequencer_[0x01] & 0x01) ? 8 : 9;
  return {kDotClockHz[(misc_ >> 2) & 3], (crtc_[0x00] + 5u) * dots_per_character, vertical_total + 2, retrace_start,
          retrace_end};
}

// Lines count on from anchor_ across frames and are not reduced to one frame. The product needs
// 128 bits: at 25.175 MHz it would pass 64 bits after about 0.73 seconds.
uint64_t Vga::LineAt(Picoseconds when, const VgaTiming& timing) const {
  const auto elapsed = static_cast<Uint128>(when - anchor_);
  return static_cast<uint64_t>(elapsed * timing.dot_clock_hz /
                               (static_cast<Uint128>(timing.dots_per_line) * kPicosecondsPerSecond));
}

Picoseconds Vga::LineStart(uint64_t line, const VgaTiming& timing) const { return anchor_ + LineOffset(line, timing); }

bool Vga::InRetrace(uint64_t line, const VgaTiming& timing) const {
  const uint64_t in_frame = line % timing.lines_per_frame;
  const uint64_t end = timing.retrace_end_line;
  if (end <= timing.lines_per_frame) return in_frame >= timing.retrace_start_line && in_frame < end;
  // A retrace that runs past the vertical total wraps into the next frame.
  return in_frame >= timing.retrace_start_line || in_frame < end - timing.lines_per_frame;
}

uint8_t Vga::ReadInputStatus() {
  // A polling loop collapses: a read that would return what the previous one
  // did waits until the retrace bit changes, so time passes where a real CPU
  // would spin.
  const VgaTiming timing = Timing();
  uint64_t line = LineAt(clock_.Now(), timing);
  bool retrace = InRetrace(line, timing);
  if (retrace == last_status_retrace_) {
    do ++line;
    while (InRetrace(line, timing) == retrace);
    const Picoseconds when = LineStart(line, timing);
    clock_.WaitUntil(when);
    retrace = !retrace;
    if (retrace) {
      // The period that ends here is shown with the start stored at the previous edge, so
      // period_start_ moves only after the call. The frame points at live memory and colours,
      // which the logic may change once this read returns.
      if (screen_) screen_->Retrace({mode_, period_start_, memory_.data(), &dac_});
      period_start_ = when;
    }
  }
  last_status_retrace_ = retrace;
  return retrace ? kRetraceBit : 0;
}

void Vga::Retime(VgaTiming before) {
  const VgaTiming after = Timing();
  // The retrace lines are left out, as moving the retrace does not move the beam.
  if (after.dot_clock_hz == before.dot_clock_hz && after.dots_per_line == before.dots_per_line &&
      after.lines_per_frame == before.lines_per_frame)
    return;
  const Picoseconds now = clock_.Now();
  const uint64_t line = LineAt(now, before) % before.lines_per_frame % after.lines_per_frame;
  // Unsigned wrap-around keeps the arithmetic right even before time 0.
  anchor_ = now - LineOffset(line, after);
}

void Vga::WriteCrtc(uint8_t value) {
  const uint8_t index = crtc_index_ & 0x1F;
  // Index 0x11 is itself not locked, so clearing its bit 7 opens indices 0 to 7. Both mode tables
  // load 0x8E there, which leaves them locked after a mode set.
  if (index <= 0x07 && (crtc_[0x11] & kCrtcProtect)) {
    // Locked: only the line compare bit of the overflow register gets through.
    if (index == 0x07) crtc_[0x07] = static_cast<uint8_t>((crtc_[0x07] & ~0x10) | (value & 0x10));
    return;
  }
  const VgaTiming before = Timing();
  crtc_[index] = value;
  if (IsTimingRegister(index)) Retime(before);
}

uint8_t Vga::ReadByte(uint16_t port) {
  switch (port) {
    case kMiscRead:
      return misc_;
    case kSequencerIndex:
      return sequencer_index_;
    case kSequencerData:
      return sequencer_[sequencer_index_ & 0x07];
    case kGraphicsIndex:
      return graphics_index_;
    case kGraphicsData:
      return graphics_[graphics_index_ & 0x0F];
    case kCrtcIndex:
      return crtc_index_;
    case kCrtcData:
      return crtc_[crtc_index_ & 0x1F];
    case kDacWriteIndex:
      return dac_write_index_;
    case kDacData: {
      const DacEntry& entry = dac_[dac_read_index_];
      const uint8_t component = dac_read_component_ == 0   ? entry.red
                                : dac_read_component_ == 1 ? entry.green
                                                           : entry.blue;
      // The third component moves on to the next entry; the 8-bit index wraps from 255 to 0.
      // Reading and writing keep separate positions, so neither disturbs the other.
      if (++dac_read_component_ == 3) dac_read_component_ = 0, ++dac_read_index_;
      return component;
    }
    case kInputStatus:
      return ReadInputStatus();
    // Ports without a readable register here, such as 0x3C2 and 0x3C7, read as all ones.
    default:
      return 0xFF;
  }
}

void Vga::WriteByte(uint16_t port, uint8_t value) {
  switch (port) {
    case kMiscWrite: {
      // Taken before the store, as Retime needs the old timing to find the line the beam is on.
      const VgaTiming before = Timing();
      misc_ = value;
      Retime(before);
      break;
    }
    case kSequencerIndex:
      sequencer_index_ = value;
      break;
    case kSequencerData: {
      const VgaTiming before = Timing();
      sequencer_[sequencer_index_ & 0x07] = value;
      Retime(before);
      break;
    }
    case kGraphicsIndex:
      graphics_index_ = value;
      break;
    case kGraphicsData:
      graphics_[graphics_index_ & 0x0F] = value;
      break;
    case kCrtcIndex:
      crtc_index_ = value;
      break;
    case kCrtcData:
      WriteCrtc(value);
      break;
    case kDacReadIndex:
      dac_read_index_ = value, dac_read_component_ = 0;
      break;
    case kDacWriteIndex:
      // Setting the index starts again at red, even if the previous entry got only one or two
      // components.
      dac_write_index_ = value, dac_write_component_ = 0;
      break;
    case kDacData: {
      DacEntry& entry = dac_[dac_write_index_];
      // The DAC holds six bits, so 0xFF is stored as 63.
      const uint8_t component = value & 0x3F;
      if (dac_write_component_ == 0)
        entry.red = component;
      else if (dac_write_component_ == 1)
        entry.green = component;
      else
        entry.blue = component;
      if (++dac_write_component_ == 3) dac_write_component_ = 0, ++dac_write_index_;
      break;
    }
    default:
      break;
  }
}

uint16_t Vga::Read(uint16_t port, IoWidth width) {
  if (width == IoWidth::kWord) return ReadWordAsBytes(*this, port);
  return ReadByte(port);
}

void Vga::Write(uint16_t port, IoWidth width, uint16_t value) {
  // A word written to an index port selects a register with its low byte and fills it with its
  // high byte, which needs the low byte to go first.
  if (width == IoWidth::kWord) return WriteWordAsBytes(*this, port, value);
  WriteByte(port, static_cast<uint8_t>(value));
}

}  // namespace mireldan
