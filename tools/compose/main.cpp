// compose SCORE MODULE: builds a module file from its text score.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/compose/module_writer.h"

// Returns 2 for wrong usage, 1 for a failed file or score, and 0 by reaching the end of main.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: compose SCORE MODULE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    const std::vector<uint8_t> module = mireldan::compose::ComposeModule(text);
    // Opened after composing has succeeded, so a faulty score does not truncate an existing
    // module.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    // Flushing brings out write errors while the exit code can still report them; a failed open
    // ends up here too.
    if (!out.flush()) {
      std::cerr << argv[2] << ": cannot write\n";
      return 1;
    }
  } catch (const mireldan::compose::ScoreError& error) {
    std::cerr << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
}
