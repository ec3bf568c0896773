#pragma once
// Memory straight from DOS, counted in 16-byte paragraphs, outside the
// program's own heap.
#include <cstdint>

namespace mireldan {

inline constexpr uint32_t kParagraphBytes = 16;

class MemoryBlocks {
 public:
  // nullptr when DOS has no block that large.
  virtual uint8_t* ObtainBlock(uint16_t paragraphs) = 0;
  virtual void ReleaseBlock(uint8_t* block) = 0;

 protected:
  ~MemoryBlocks() = default;
};

}  // namespace mireldan
