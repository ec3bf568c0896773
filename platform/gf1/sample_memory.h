#pragma once
// The card's 1 MiB of sample memory (DRAM). Addresses are 20 bits; higher
// bits are not decoded, so they wrap.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mireldan::gf1 {

class SampleMemory {
 public:
  static constexpr uint32_t kSizeBytes = 1u << 20;
  static constexpr uint32_t kAddressMask = kSizeBytes - 1;

  // One byte past the top mirrors address 0, the partner of the top point;
  // the bytes after it let a 16-byte load start at any address.
  static constexpr uint32_t kReadPadding = 16;
  // Zeroed by calloc: fresh pages from the system, so nothing is written
  // before the first sample arrives.
  SampleMemory() : bytes_(static_cast<uint8_t*>(std::calloc(kSizeBytes + kReadPadding, 1))) {
    if (!bytes_) std::abort();
  }

  uint8_t Peek(uint32_t address) const { return bytes_[address & kAddressMask]; }
  void Poke(uint32_t address, uint8_t value) {
    address &= kAddressMask;
    bytes_[address] = value;
    if (address == 0) bytes_[kSizeBytes] = value;
    ++writes_;
  }
  // What poking bytes[n] at address + n for each n in turn leaves.
  void PokeBlock(uint32_t address, const uint8_t* bytes, uint32_t count) {
    writes_ += count;
    if (count > kSizeBytes) {  // only the last pass over the memory stands
      address += count - kSizeBytes;
      bytes += count - kSizeBytes;
      count = kSizeBytes;
    }
    address &= kAddressMask;
    const uint32_t first = std::min(count, kSizeBytes - address);
    std::memcpy(bytes_.get() + address, bytes, first);
    std::memcpy(bytes_.get(), bytes + first, count - first);
    if (address == 0 || count > first) bytes_[kSizeBytes] = bytes_[0];
  }
  // Counts the pokes, so that a point read before can be known to stand.
  uint64_t Writes() const { return writes_; }
  // Sample points are signed bytes; a point at address a < kSizeBytes and its
  // partner at a + 1 (wrapped) are read here without masking.
  const int8_t* Points() const { return reinterpret_cast<const int8_t*>(bytes_.get()); }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t[], Free> bytes_;
  uint64_t writes_ = 0;
};

}  // namespace mireldan::gf1
