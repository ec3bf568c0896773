// What the compiler's output expects of a C runtime, and the entry the loader
// calls: static constructors, then the program.
#include <cstddef>
#include <cstdint>

#include "platform/dos/loader_services.h"

namespace mireldan {
int DosMain(LoaderServices& services);
}

extern "C" {

using Constructor = void (*)();
extern const Constructor __init_array_start[], __init_array_end[];

[[gnu::section(".text.entry")]] int DosStart(mireldan::LoaderServices* services) {
  for (const Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
  return mireldan::DosMain(*services);
}

// String instructions, so that the compiler cannot turn these loops back
// into calls of themselves.
void* memcpy(void* to, const void* from, size_t bytes) {
  void* d = to;
  size_t words = bytes / 4, rest = bytes % 4;
  asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb" : "+D"(d), "+S"(from), "+c"(words) : "r"(rest) : "memory");
  return to;
}

void* memset(void* to, int value, size_t bytes) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(bytes) : "a"(value) : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t bytes) {
  if (to <= from || static_cast<const char*>(from) + bytes <= to) return memcpy(to, from, bytes);
  void* d = static_cast<char*>(to) + bytes - 1;
  const void* s = static_cast<const char*>(from) + bytes - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t bytes) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < bytes; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

// Only a broken object calls a pure virtual function; stop there.
void __cxa_pure_virtual() {
  for (;;) asm volatile("hlt");
}

}  // extern "C"
