#pragma once
// The process's environment, with values a test or program may set over it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace mireldan {

class HostEnvironment final : public Environment {
 public:
  // An empty optional hides the process's own value.
  void Set(const std::string& name, std::optional<std::string> value) { overrides_[name] = std::move(value); }

  uint8_t Lookup(const char* name, char (&value)[kEnvironmentValueMax]) override {
    std::string text;
    if (const auto found = overrides_.find(name); found != overrides_.end()) {
      if (found->second) text = *found->second;
    } else if (const char* own = std::getenv(name)) {
      text = own;
    }
    const size_t length = std::min<size_t>(text.size(), kEnvironmentValueMax);
    std::memcpy(value, text.data(), length);
    return static_cast<uint8_t>(length);
  }

 private:
  std::map<std::string, std::optional<std::string>> overrides_;
};

}  // namespace mireldan
