// Writes small modules built in code into a directory, as fuzzing seeds:
// every signature the loader knows, the 15-sample layout, loops, and rows
// that use the effects.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/player/module_builder.h"

namespace mireldan {
namespace {

ModuleBuilder Song(std::string signature, int channels) {
  ModuleBuilder module(std::move(signature), channels);
  module.Sample(1, {.words = 64, .volume = 48, .loop_start = 8, .loop_length = 32})
      .Sample(2, {.words = 40, .finetune = 9, .volume = 64})
      .Song(3, 1, {0, 1, 0});
  // One row per effect number, each with a note, on every channel in turn.
  for (uint8_t effect = 0; effect < 16; ++effect)
    module.Note(0, effect * 4, effect % channels,
                {static_cast<uint8_t>(1 + effect % 2), static_cast<uint16_t>(214 + 20 * effect), effect,
                 static_cast<uint8_t>(0x11 * (effect % 5 + 1))});
  module.Note(1, 0, 0, {1, 428, 0xE, 0x61}).Note(1, 8, 0, {0, 0, 0xE, 0x63}).Note(1, 20, 1, {2, 856, 0xD, 0x10});
  return module;
}

}  // namespace
}  // namespace mireldan

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  using mireldan::Song;
  const std::vector<std::pair<std::string, mireldan::ModuleBuilder>> seeds = {
      {"mk", Song("M.K.", 4)},   {"flt4", Song("FLT4", 4)}, {"6chn", Song("6CHN", 6)},
      {"8chn", Song("8CHN", 8)}, {"octa", Song("OCTA", 8)}, {"15-samples", Song("", 4)},
  };
  for (const auto& [name, module] : seeds) {
    const std::vector<uint8_t> bytes = module.Bytes();
    std::ofstream(std::string(argv[1]) + "/built-" + name + ".mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
