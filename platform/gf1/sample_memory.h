#pragma once
// The card's 1 MiB of sample memory (DRAM). Addresses are 20 bits; higher
// bits are not decoded, so they wrap.
#include <cstdint>
#include <vector>

namespace mireldan::gf1 {

class SampleMemory {
 public:
  static constexpr uint32_t kSizeBytes = 1u << 20;
  static constexpr uint32_t kAddressMask = kSizeBytes - 1;

  SampleMemory() : bytes_(kSizeBytes) {}

  uint8_t Peek(uint32_t address) const { return bytes_[address & kAddressMask]; }
  void Poke(uint32_t address, uint8_t value) { bytes_[address & kAddressMask] = value; }
  // Sample points are signed bytes.
  int32_t Point(uint32_t address) const { return static_cast<int8_t>(bytes_[address & kAddressMask]); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace mireldan::gf1
