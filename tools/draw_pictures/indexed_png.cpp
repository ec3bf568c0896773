/*
 * Saves a picture as an 8-bit palette PNG through libpng, using the 16 base colours, and reports
 * success only once the file has closed without error.
 */
#include "tools/draw_pictures/indexed_png.h"

#include <png.h>

#include <cstdio>

namespace mireldan::art {

bool WriteIndexedPng(const std::string& path, const Picture& picture) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so this comes before the writing calls. A failed
  // write can leave a partial file behind.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // 6-bit DAC levels widened so that 63 becomes 255.
  auto to8 = [](uint8_t v) { return static_cast<png_byte>(v << 2 | v >> 4); };
  // Pixels are stored as palette indices, so they must lie in 0..15.
  png_color colours[16];
  for (int n = 0; n < 16; ++n)
    colours[n] = {to8(BaseColours[n].red), to8(BaseColours[n].green), to8(BaseColours[n].blue)};
  png_set_PLTE(png, info, colours, 16);
  png_write_info(png, info);
  for (int y = 0; y < kScreenHeight; ++y) png_write_row(png, picture.data() + y * kScreenWidth);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered bytes, so a full disk may show up only here.
  return std::fclose(out) == 0;
}

}  // namespace mireldan::art
