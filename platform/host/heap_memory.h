#pragma once
// The program's heap from the C library, with a budget a test can lower to
// see what the logic does when memory runs out.
#include <cstdint>
#include <cstdlib>

#include "platform/memory.h"

namespace mireldan {

class HeapMemory final : public Memory {
 public:
  void* AllocateHeap(uint32_t bytes) override {
    if (bytes > budget_) return nullptr;
    budget_ -= bytes;
    return std::malloc(bytes);
  }
  void ReleaseHeap(void* block) override { std::free(block); }

  void SetBudget(uint32_t bytes) { budget_ = bytes; }

 private:
  uint32_t budget_ = UINT32_MAX;
};

}  // namespace mireldan
