#pragma once
// DOS and BIOS services from protected mode, and the translation between the
// program's pointers and real-mode addresses. Everything the program holds
// lies below 1 MiB, so any pointer is also a segment:offset.
#include <cstdint>

#include "platform/dos/loader_services.h"

namespace mireldan {

class RealMode {
 public:
  explicit RealMode(LoaderServices& services) : services_(services) {}

  // As `int number` in real mode.
  void Interrupt(uint8_t number, RealModeRegisters& registers) {
    Call(*reinterpret_cast<const uint32_t*>(At(uint32_t{number} * 4)), registers);
  }
  void Call(uint32_t vector, RealModeRegisters& registers) { services_.call_real_mode(&registers, vector); }

  uint8_t* At(uint32_t linear) const { return reinterpret_cast<uint8_t*>(linear - services_.flat_base); }
  uint32_t LinearOf(const void* pointer) const {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)) + services_.flat_base;
  }
  // DS:DX (or ES:...) for a pointer: the offset stays below 16.
  void Address(const void* pointer, uint16_t& segment, uint32_t& offset) const {
    const uint32_t linear = LinearOf(pointer);
    segment = static_cast<uint16_t>(linear >> 4);
    offset = linear & 15;
  }

  LoaderServices& Services() { return services_; }

 private:
  LoaderServices& services_;
};

}  // namespace mireldan
