// modplay over the corpus: --render DIR/, several at once, makes a file for
// each module that renders alone, the same bytes as that single render, and
// nothing for one that does not; --render - into a pipe streams those bytes
// too, its header written before the song is rendered.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/corpus.h"
#include "tests/support/test_files.h"

namespace mireldan {
namespace {

int Modplay(const std::string& arguments) {
  const int status = std::system((std::string(MODPLAY_PATH) + " " + arguments + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ModplayCorpus, ADirectoryAndAPipeTakeTheBytesOfEachSingleRender) {
  const std::vector<std::string> names = CorpusModuleNames();
  if (names.front().empty()) GTEST_SKIP() << "no modules in " << ModsDirectory();
  const std::string dir = testing::TempDir() + "/modplay_batch_corpus";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/single");
  std::string all;
  std::vector<std::string> rendered;
  for (const std::string& name : names) {
    const std::string path = (ModsDirectory() / name).string();
    all += " '" + path + "'";
    const std::string out = dir + "/single/" + std::filesystem::path(name).stem().string() + ".wav";
    if (Modplay("--render '" + out + "' '" + path + "'") != 0) continue;
    rendered.push_back(out);
    ASSERT_EQ(Modplay("--render - '" + path + "' | cat >" + dir + "/piped.wav"), 0);
    EXPECT_TRUE(Slurp(dir + "/piped.wav") == Slurp(out)) << name << ": the stream is the file";
  }
  ASSERT_FALSE(rendered.empty());
  const int status = Modplay("--render " + dir + "/batch/ -j 4" + all);
  EXPECT_EQ(status, rendered.size() == names.size() ? 0 : 1) << "1 when a module did not render";
  size_t made = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/batch")) {
    ++made;
    EXPECT_TRUE(std::filesystem::exists(dir + "/single/" + entry.path().filename().string())) << entry.path();
  }
  EXPECT_EQ(made, rendered.size()) << "a file for each module that renders, and no temporary";
  for (const std::string& single : rendered) {
    SCOPED_TRACE(single);
    const std::string batch = dir + "/batch/" + std::filesystem::path(single).filename().string();
    EXPECT_TRUE(Slurp(batch) == Slurp(single)) << "the single render's bytes";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mireldan
