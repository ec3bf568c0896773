#pragma once
// Writes a picture as an 8-bit indexed PNG whose palette is the base colours.
#include <string>

#include "video/frame.h"

namespace mireldan::art {

bool WriteIndexedPng(const std::string& path, const Picture& picture);

}  // namespace mireldan::art
