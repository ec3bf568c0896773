/*
 * Drives the VGA through its ports and copies finished pictures into video memory. Register access
 * goes by pairs: an index is written to one port, then the value to the next. Waiting and
 * uploading are separate calls, so the caller chooses their order.
 */
#include "video/display_pipeline.h"

#include <cstring>

namespace mireldan {
namespace {

constexpr uint16_t kMiscOutput = 0x3C2;
constexpr uint16_t kCrtcIndex = 0x3D4, kCrtcData = 0x3D5;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint16_t kDacWriteIndex = 0x3C8, kDacData = 0x3C9;

}  // namespace

FrameBuffer* AllocateFrameBuffer(Memory& memory) {
  return static_cast<FrameBuffer*>(memory.AllocateHeap(sizeof(FrameBuffer)));
}

void ReleaseFrameBuffer(Memory& memory, FrameBuffer* frame) { memory.ReleaseHeap(frame); }

void TuneTiming(PortIo& ports) {
  ports.Out8(kCrtcIndex, 0x11);
  const uint8_t retrace_end = ports.In8(kCrtcData);
  ports.Out8(kCrtcData, retrace_end & 0x7F);  // lift the lock on 0x00..0x07
  // Table order matters: the entry for 0x11 sets the lock bit again, so registers 0x00..0x07 have
  // to come before it.
  for (const VgaRegisterWrite& write : kModeTiming) {
    if (write.index_port == 0) {
      ports.Out8(kMiscOutput, write.value);
      continue;
    }
    ports.Out8(write.index_port, write.index);
    ports.Out8(static_cast<uint16_t>(write.index_port + 1), write.value);
  }
}

void SetEffectMode(VideoHardware& video) {
  video.display.SetVideoMode(VideoMode::kEffect);
  // Must follow the mode change, which on a VGA loads the mode's standard timing.
  TuneTiming(video.ports);
}

void SetTextMode(VideoHardware& video) { video.display.SetVideoMode(VideoMode::kText); }

void WaitRetrace(PortIo& ports) {
  // Leaves a retrace already under way, so that the caller gets a whole one.
  while (ports.In8(kInputStatus) & kVerticalRetrace) {
  }
  while (!(ports.In8(kInputStatus) & kVerticalRetrace)) {
  }
}

void CopyToScreen(Display& display, const Picture& source) {
  // 125 blocks of 128 four-byte moves, ascending.
  uint8_t* screen = display.VideoMemory();
  const uint8_t* from = source.data();
  for (int block = 0; block < 125; ++block, screen += 512, from += 512) std::memcpy(screen, from, 512);
}

void UploadPalette(PortIo& ports, const Palette& palette) {
  for (int index = 0; index < 256; ++index) {
    const PaletteEntry& entry = palette[index];
    ports.Out8(kDacWriteIndex, static_cast<uint8_t>(index));
    // After an index the DAC expects red, green and blue in exactly this order.
    ports.Out8(kDacData, entry.red);
    ports.Out8(kDacData, entry.green);
    ports.Out8(kDacData, entry.blue);
  }
}

}  // namespace mireldan
