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

  // One byte past the top mirrors address 0, the partner of the top point.
  SampleMemory() : bytes_(kSizeBytes + 1) {}

  uint8_t Peek(uint32_t address) const { return bytes_[address & kAddressMask]; }
  void Poke(uint32_t address, uint8_t value) {
    address &= kAddressMask;
    bytes_[address] = value;
    if (address == 0) bytes_[kSizeBytes] = value;
  }
  // Sample points are signed bytes; a point at address a < kSizeBytes and its
  // partner at a + 1 (wrapped) are read here without masking.
  const int8_t* Points() const { return reinterpret_cast<const int8_t*>(bytes_.data()); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace mireldan::gf1
