#pragma once
// A module file read whole, and only a regular file: a FIFO or a device
// (/dev/zero) would block or never end.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mireldan {

// No module the player reads comes near this; a larger file is refused.
inline constexpr size_t kMaxModuleBytes = size_t{8} << 20;
inline std::string ModuleTooLargeReason() {
  return "larger than " + std::to_string(kMaxModuleBytes >> 20) + " MiB: no module is";
}

// The whole file, or nullopt and a one-line reason ("No such file or
// directory", "it is a FIFO, not a file").
std::optional<std::vector<uint8_t>> ReadModuleFile(const std::string& path, std::string& reason);

}  // namespace mireldan
