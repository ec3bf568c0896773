// Build-time converter: a 320 x 200 indexed PNG whose palette is the base
// colours becomes a constant Picture in C++. Any break of the format stops
// the build with a message that names the file and the fault.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "video/frame.h"

namespace {

struct Box {
  int left, top, right, bottom;  // inclusive
};

// Ends the process, so callers need no error path and may rely on the checked condition
// afterwards. Status 1 marks bad input or output, while main returns 2 for wrong usage.
[[noreturn]] void Fail(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
  std::exit(1);
}

std::vector<uint8_t> ReadIndexedPng(const std::string& file) {
  FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) Fail(file, "cannot open");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given at creation, libpng reports errors by jumping back here, so this
  // must be in place before the first read call.
  if (setjmp(png_jmpbuf(png))) Fail(file, "not a readable PNG");
  png_init_io(png, in);
  png_read_info(png, info);

  const auto width = png_get_image_width(png, info);
  const auto height = png_get_image_height(png, info);
  if (width != mireldan::kScreenWidth || height != mireldan::kScreenHeight)
    Fail(file, "is " + std::to_string(width) + " x " + std::to_string(height) + ", must be 320 x 200");
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) Fail(file, "must be an indexed (palette) PNG");

  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  // Checked before the loop reads 16 entries; count also stays 0 if no palette was delivered.
  // Entries beyond the first 16 are allowed here, but main rejects pixels that use them.
  if (count < 16) Fail(file, "palette has " + std::to_string(count) + " entries, must hold the 16 base colours");
  for (int n = 0; n < 16; ++n) {
    const auto& base = mireldan::BaseColours[n];
    // Widens a six-bit level to eight bits by repeating its top bits at the bottom, so 0 stays 0,
    // 32 becomes 130 and 63 becomes 255. The PNG must hold exactly these values.
    auto to8 = [](uint8_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); };
    if (colours[n].red != to8(base.red) || colours[n].green != to8(base.green) || colours[n].blue != to8(base.blue))
      Fail(file, "palette entry " + std::to_string(n) + " is not the base colour");
  }
  // Unpacks 1-, 2- and 4-bit indices to one byte per pixel, which the row pointers below assume.
  // It has to be requested before png_read_update_info.
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  png_read_update_info(png, info);

  std::vector<uint8_t> pixels(mireldan::kScreenBytes);
  std::vector<png_bytep> rows(height);
  // The rows point into one continuous buffer, so libpng fills pixels directly. They fit because
  // the size was checked against the screen above.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * width;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(in);
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PICTURE.png NAME left,top,right,bottom OUT.cpp\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1], name = argv[2];
  Box allowed{};
  if (std::sscanf(argv[3], "%d,%d,%d,%d", &allowed.left, &allowed.top, &allowed.right, &allowed.bottom) != 4)
    Fail(file, "bad bounding box argument");

  const std::vector<uint8_t> pixels = ReadIndexedPng(file);
  for (int y = 0; y < mireldan::kScreenHeight; ++y)
    for (int x = 0; x < mireldan::kScreenWidth; ++x) {
      const uint8_t index = pixels[y * mireldan::kScreenWidth + x];
      if (index > 15)
        Fail(file, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") uses index " + std::to_string(index) +
                       "; only the base colours 0..15 may be used");
      // Index 0 counts as background and may appear anywhere. With a box of 10,20,309,179, a
      // coloured pixel in column 309 passes and one in column 310 stops the build.
      if (index && (x < allowed.left || x > allowed.right || y < allowed.top || y > allowed.bottom))
        Fail(file, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside columns " +
                       std::to_string(allowed.left) + ".." + std::to_string(allowed.right) + ", rows " +
                       std::to_string(allowed.top) + ".." + std::to_string(allowed.bottom));
    }

  // Opened only after every pixel has passed, so a rejected picture leaves an earlier output file
  // untouched.
  FILE* out = std::fopen(argv[4], "w");
  if (!out) Fail(argv[4], "cannot write");
  std::fprintf(out, "// Generated from %s; edit the PNG, not this file.\n", file.c_str());
  std::fprintf(out, "#include \"assets/pictures.h\"\n\nnamespace mireldan {\n\nconstinit const Picture %s = {\n",
               name.c_str());
  // Forty values a line; the comma after the last one is valid in a C++ initialiser.
  for (int i = 0; i < mireldan::kScreenBytes; ++i) std::fprintf(out, "%d,%s", pixels[i], (i % 40 == 39) ? "\n" : "");
  std::fprintf(out, "};\n\n}  // namespace mireldan\n");
  // Buffered text may reach the disk only at the close, so a write error can first show up here
  // and must fail the build.
  return std::fclose(out) == 0 ? 0 : 1;
}
