// Draws the two built-in pictures into a folder as indexed PNGs. The PNGs in
// assets/ come from this program; run it by hand after changing the art.
#include <cstdio>
#include <string>

#include "tools/draw_pictures/indexed_png.h"
#include "tools/draw_pictures/pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = mireldan::art::WriteIndexedPng(dir + "/closing_picture.png", mireldan::art::DrawClosingPicture());
  ok &= mireldan::art::WriteIndexedPng(dir + "/logo_texture.png", mireldan::art::DrawLogoTexture());
  if (!ok) std::fprintf(stderr, "cannot write the pictures into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
