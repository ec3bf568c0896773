#pragma once
// What the loader hands the program: where it sits in memory, the way into
// real mode, and the words the timer interrupt shares with it. The layout is
// the loader's (loader.asm, "LoaderServices").
#include <cstddef>
#include <cstdint>

namespace mireldan {

struct RealModeRegisters {
  uint32_t eax, ebx, ecx, edx, esi, edi;
  uint16_t ds, es;
  uint16_t flags;  // after the call
  uint16_t unused;
};

inline constexpr uint16_t kCarryFlag = 0x0001;
inline constexpr uint16_t kZeroFlag = 0x0040;

struct LoaderServices {
  uint32_t flat_base;  // linear address of the program's offset 0
  uint16_t psp_segment;
  uint16_t unused;
  // Calls a real-mode segment:offset as an interrupt would.
  void (*call_real_mode)(RealModeRegisters* registers, uint32_t vector);
  uint32_t system_timer_vector;  // segment:offset, interrupt 8 at start
  // The protected-mode handler of interrupt 8; none: the system's handler.
  void (*timer_entry)(void* context);
  void* timer_context;
  uint16_t waiting_ticks;  // ticks that came in real mode, run on return
  uint16_t unused2;
  // Called once after a processor exception, interrupts off and every IRQ
  // ended, before the loader puts the timer back and exits with 255.
  void (*fault_entry)(void* context);
  void* fault_context;
};

static_assert(sizeof(RealModeRegisters) == 32);
static_assert(offsetof(LoaderServices, call_real_mode) == 8);
static_assert(offsetof(LoaderServices, timer_entry) == 16);
static_assert(offsetof(LoaderServices, waiting_ticks) == 24);
static_assert(offsetof(LoaderServices, fault_entry) == 28);

}  // namespace mireldan
