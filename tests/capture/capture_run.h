#pragma once
// Runs the mireldan-capture program in a directory of its own and reads back
// what it wrote: the frame listing, indexed PNGs, WAV files.
#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mireldan {

struct RunResult {
  int status;  // exit status, or 128 + signal
  std::string errors;
};

// A fresh directory under the test's temporary directory, removed with its
// contents when the object goes.
class WorkDirectory {
 public:
  explicit WorkDirectory(const std::string& name);
  ~WorkDirectory();
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
std::vector<std::string> FilesIn(const std::string& directory);

// How a run is set up besides its arguments.
struct RunSetting {
  // Not RLIM_INFINITY: a file that grows past it fails (as a full disk would).
  rlim_t file_size_limit = RLIM_INFINITY;
  const char* stdout_path = nullptr;  // where standard output goes; null for /dev/null
  int processors = 0;                 // the first N processors only; 0 for all
  bool hangup_ignored = false;        // as nohup starts it
  int signal = 0;                     // sent `signal_after_ms` after the start
  int signal_after_ms = 0;
  unsigned timeout_s = 0;  // then SIGALRM ends it; 0 for none
};

// The program with these arguments, run in `directory`.
RunResult RunCapture(const std::string& directory, const std::vector<std::string>& arguments,
                     const RunSetting& setting);
inline RunResult RunCapture(const std::string& directory, const std::vector<std::string>& arguments,
                            rlim_t file_size_limit = RLIM_INFINITY) {
  return RunCapture(directory, arguments, RunSetting{.file_size_limit = file_size_limit});
}
// Processors this process may run on.
int ProcessorsHere();

struct ListedFrame {
  std::string file, mode;
  uint64_t start, end;  // picoseconds
};
std::vector<ListedFrame> ReadListing(const std::string& directory);

struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<std::array<uint8_t, 3>> palette;
  uint8_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
// Fails the current test when the file is no 8-bit indexed PNG.
IndexedImage ReadIndexedPng(const std::string& path);

struct Sound {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;  // interleaved
};
Sound ReadWav(const std::string& path);

}  // namespace mireldan
