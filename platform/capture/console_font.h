#pragma once
// An 8 x 16 console font as the VGA's character generator holds it: one
// glyph of 16 row bytes (leftmost dot in the high bit) per character code.
// Read at run time from a PSF file as Debian's console packages ship it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mireldan {

// Terminus Font (SIL Open Font License 1.1), from Debian's console-setup-linux.
inline constexpr char kConsoleFontPath[] = "/usr/share/consolefonts/Lat15-Terminus16.psf.gz";

struct ConsoleFont {
  static constexpr int kWidth = 8, kHeight = 16;
  // By character code; codes the font has no glyph for are blank.
  std::array<std::array<uint8_t, kHeight>, 256> glyphs{};
};

// A PSF version 1 font, plain or gzip-compressed, with its Unicode table; the
// printable ASCII codes are looked up there. nullopt and a reason on failure.
std::optional<ConsoleFont> LoadConsoleFont(const std::string& path, std::string& error);

}  // namespace mireldan
