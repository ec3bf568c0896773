#pragma once
// The environment block whose segment the program segment prefix names.
#include "platform/dos/real_mode.h"
#include "platform/environment.h"

namespace mireldan {

class DosEnvironment final : public Environment {
 public:
  explicit DosEnvironment(RealMode& real) : real_(real) {}

  uint8_t Lookup(const char* name, char (&value)[kEnvironmentValueMax]) override;

 private:
  RealMode& real_;
};

}  // namespace mireldan
