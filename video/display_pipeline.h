#pragma once
// Everything between the effects and the screen: mode changes with the
// retuned timing, the retrace wait, the whole-image copy and the DAC upload.
#include <array>
#include <cstdint>

#include "platform/display.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "video/frame.h"

namespace mireldan {

struct VgaRegisterWrite {
  uint16_t index_port;  // 0 for the miscellaneous output, which has no index
  uint8_t index;
  uint8_t value;
};

// The effect mode's timing: 808 dots x 524 lines at 25.175 MHz, about 59.46 Hz.
// Before them, clearing bit 7 of CRTC 0x11 (read, modify, write) unlocks 0x00..0x07.
inline constexpr std::array<VgaRegisterWrite, 24> kModeTiming = {{
    {0, 0, 0x63},         // miscellaneous output: 25.175 MHz, 400-line sync polarities
    {0x3D4, 0x00, 0x60},  // horizontal total
    {0x3D4, 0x01, 0x4F},  // horizontal display end
    {0x3D4, 0x02, 0x50},  // start horizontal blanking
    {0x3D4, 0x03, 0x82},  // end horizontal blanking
    {0x3D4, 0x04, 0x54},  // start horizontal retrace
    {0x3D4, 0x05, 0x80},  // end horizontal retrace
    {0x3D4, 0x06, 0x0A},  // vertical total, low 8 bits
    {0x3D4, 0x07, 0x3E},  // overflow
    {0x3D4, 0x08, 0x00},  // preset row scan
    {0x3D4, 0x09, 0x41},  // maximum scan line: each pixel row on two scan lines
    {0x3D4, 0x10, 0xBA},  // vertical retrace start, low 8 bits
    {0x3D4, 0x11, 0x8C},  // vertical retrace end; locks 0x00..0x07 again
    {0x3D4, 0x12, 0x8F},  // vertical display end, low 8 bits
    {0x3D4, 0x13, 0x28},  // offset: 320 bytes per pixel row
    {0x3D4, 0x14, 0x40},  // underline location: double-word addressing
    {0x3D4, 0x15, 0x90},  // start vertical blanking, low 8 bits
    {0x3D4, 0x16, 0x08},  // end vertical blanking
    {0x3D4, 0x17, 0xA3},  // mode control
    {0x3C4, 0x01, 0x01},  // clocking mode: 8-dot character clock
    {0x3C4, 0x03, 0x00},  // character map select
    {0x3C4, 0x04, 0x0E},  // memory mode: chain-4
    {0x3CE, 0x05, 0x40},  // graphics mode: 256-colour shift
    {0x3CE, 0x06, 0x05},  // miscellaneous: graphics, 64 KB window at 0xA0000
}};

struct VideoHardware {
  PortIo& ports;
  Display& display;
  Memory& memory;
};

// nullptr when the 64000 bytes are not there.
FrameBuffer* AllocateFrameBuffer(Memory& memory);
void ReleaseFrameBuffer(Memory& memory, FrameBuffer* frame);

void TuneTiming(PortIo& ports);
void SetEffectMode(VideoHardware& video);
void SetTextMode(VideoHardware& video);
// Returns at the start of a vertical retrace; a call during one waits for the next.
void WaitRetrace(PortIo& ports);
void CopyToScreen(Display& display, const Picture& source);
void UploadPalette(PortIo& ports, const Palette& palette);

}  // namespace mireldan
