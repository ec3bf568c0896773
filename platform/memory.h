#pragma once
// The program's heap.
#include <cstdint>

namespace mireldan {

class Memory {
 public:
  // nullptr when the memory is not there.
  virtual void* AllocateHeap(uint32_t bytes) = 0;
  virtual void ReleaseHeap(void* block) = 0;

 protected:
  ~Memory() = default;
};

}  // namespace mireldan
