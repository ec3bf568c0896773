#pragma once
// DOS memory blocks from the host's heap, each exactly as large as asked, with
// a budget in paragraphs that a test can lower to see a request fail.
#include <cstdint>
#include <cstdlib>
#include <map>

#include "platform/memory_blocks.h"

namespace mireldan {

class HostMemoryBlocks final : public MemoryBlocks {
 public:
  HostMemoryBlocks() = default;
  HostMemoryBlocks(const HostMemoryBlocks&) = delete;
  HostMemoryBlocks& operator=(const HostMemoryBlocks&) = delete;
  ~HostMemoryBlocks() {
    for (auto& [block, paragraphs] : blocks_) std::free(block);
  }

  uint8_t* ObtainBlock(uint32_t paragraphs) override {
    if (paragraphs > budget_ || paragraphs == 0) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(size_t{paragraphs} * kParagraphBytes));
    if (!block) return nullptr;
    budget_ -= paragraphs;
    blocks_[block] = paragraphs;
    return block;
  }
  void ReleaseBlock(uint8_t* block) override {
    const auto found = blocks_.find(block);
    if (found == blocks_.end()) std::abort();  // not ours, or given back twice
    budget_ += found->second;
    blocks_.erase(found);
    std::free(block);
  }

  void SetBudget(uint32_t paragraphs) { budget_ = paragraphs; }
  size_t Outstanding() const { return blocks_.size(); }

 private:
  uint32_t budget_ = UINT32_MAX;
  std::map<uint8_t*, uint32_t> blocks_;
};

}  // namespace mireldan
