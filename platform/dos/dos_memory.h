#pragma once
// The heap and the memory blocks both come from DOS, which has all the
// conventional memory the program itself does not occupy.
#include "platform/dos/real_mode.h"
#include "platform/memory.h"
#include "platform/memory_blocks.h"

namespace mireldan {

class DosMemory final : public Memory, public MemoryBlocks {
 public:
  explicit DosMemory(RealMode& real) : real_(real) {}

  void* AllocateHeap(uint32_t bytes) override {
    if (bytes > 0xFFFF0) return nullptr;
    return ObtainBlock(static_cast<uint16_t>((bytes + kParagraphBytes - 1) / kParagraphBytes));
  }
  void ReleaseHeap(void* block) override { ReleaseBlock(static_cast<uint8_t*>(block)); }

  uint8_t* ObtainBlock(uint32_t paragraphs) override {
    if (paragraphs > 0xFFFF) return nullptr;
    RealModeRegisters r{};
    r.eax = 0x4800;
    r.ebx = paragraphs;
    real_.Interrupt(0x21, r);
    if (r.flags & kCarryFlag) return nullptr;
    return real_.At((r.eax & 0xFFFF) * kParagraphBytes);
  }
  void ReleaseBlock(uint8_t* block) override {
    RealModeRegisters r{};
    r.eax = 0x4900;
    r.es = static_cast<uint16_t>(real_.LinearOf(block) / kParagraphBytes);
    real_.Interrupt(0x21, r);
  }

 private:
  RealMode& real_;
};

}  // namespace mireldan
