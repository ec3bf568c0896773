#include "platform/capture/frame_png.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>

namespace mireldan {
namespace {

constexpr size_t kBufferBytes = 65536;

// Failures come back as false; the library says nothing on its own.
void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Ignore(png_structp, png_const_charp) {}

}  // namespace

bool WriteFramePng(const std::string& path, const uint8_t* pixels, int width, int height, const DacColours& dac) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  // Most frames then go out in one write.
  std::setvbuf(out, nullptr, _IOFBF, kBufferBytes);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &Fail, &Ignore);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  // Thousands of frames per show: fast compression. The effect's rows repeat
  // in pairs, which the "up" filter turns into runs of zeros.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_compression_strategy(png, Z_RLE);
  png_set_compression_buffer_size(png, kBufferBytes);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int n = 0; n < 256; ++n) colours[n] = {DacTo8Bit(dac[n].red), DacTo8Bit(dac[n].green), DacTo8Bit(dac[n].blue)};
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + size_t(width) * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

}  // namespace mireldan
