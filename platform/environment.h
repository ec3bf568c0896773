#pragma once
// The program's environment variables.
#include <cstdint>

namespace mireldan {

inline constexpr int kEnvironmentValueMax = 255;

class Environment {
 public:
  // Copies the value (at most 255 characters, no terminator) and returns its
  // length; 0 when the variable is absent.
  virtual uint8_t Lookup(const char* name, char (&value)[kEnvironmentValueMax]) = 0;

 protected:
  ~Environment() = default;
};

}  // namespace mireldan
