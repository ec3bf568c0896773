#pragma once
// A module file read whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mireldan {

// The whole file, or nullopt and why not ("No such file or directory").
std::optional<std::vector<uint8_t>> ReadModuleFile(const std::string& path, std::string& reason);

}  // namespace mireldan
