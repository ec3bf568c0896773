#pragma once
// Memory straight from DOS, counted in 16-byte paragraphs, outside the
// program's own heap.
#include <cstdint>

namespace mireldan {

inline constexpr uint32_t kParagraphBytes = 16;

class MemoryBlocks {
 public:
  // nullptr when DOS has no block that large. DOS counts a block in 16
  // bits; the tracker replay's widest patterns ask for up to 1 MiB.
  virtual uint8_t* ObtainBlock(uint32_t paragraphs) = 0;
  virtual void ReleaseBlock(uint8_t* block) = 0;

 protected:
  ~MemoryBlocks() = default;
};

}  // namespace mireldan
