#pragma once
// Bytes loaded as the intro loads its module, from a file named
// "kel-chip.mod", then played on the emulated card in virtual time. The fuzz
// target and the regression cases share it, so a case found by one runs the
// same way in the other.
#include <cstddef>
#include <cstdint>

namespace mireldan {

struct ModuleRun {
  uint16_t load_status;
  uint8_t loaded;
  uint32_t periods_served;  // timer periods the handler ran, 0 when nothing played
};

// Aborts when the player breaks one of its own rules: a status other than 0
// to 3, a module reported loaded that did not load, periods lost, memory
// blocks left after the music stopped.
ModuleRun PlayModuleBytes(const uint8_t* bytes, size_t size, uint32_t periods);

}  // namespace mireldan
