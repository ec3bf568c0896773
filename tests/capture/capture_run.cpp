/*
 * Starts the capture program as a child process in a given directory, waits for it to end, and
 * turns its exit and its error text into a RunResult. The other functions prepare that directory
 * and read back what is in it: raw bytes, file names, the frame listing, PNGs and WAVs. Readers
 * that meet a bad file record a test failure and return an empty result, so the calling test goes
 * on.
 */
#include "tests/capture/capture_run.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace mireldan {

// mkdtemp replaces the X's inside path_ itself, so Path() gives the real name afterwards.
WorkDirectory::WorkDirectory(const std::string& name)
    : path_(::testing::TempDir() + "/mireldan-capture-" + name + "-XXXXXX") {
  // Test processes run side by side: each gets directories of its own.
  if (!mkdtemp(path_.data())) ADD_FAILURE() << "cannot make " << path_;
}

WorkDirectory::~WorkDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that does not open reads as an empty vector, with no failure recorded.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order; sorting lets two listings be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

RunResult RunCapture(const std::string& directory, const std::vector<std::string>& arguments,
                     const RunSetting& setting) {
  const std::string errors_path = directory + "/.stderr";
  const pid_t child = fork();
  if (child == 0) {
    // Comes before the reopening of stdout, so a relative stdout_path is taken from the run's
    // directory. The child leaves by _exit, which skips the exit handlers inherited from the test
    // process.
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (!freopen(errors_path.c_str(), "w", stderr)) _exit(126);
    if (!freopen(setting.stdout_path ? setting.stdout_path : "/dev/null", "w", stdout)) _exit(126);
    if (setting.file_size_limit != RLIM_INFINITY) {
      const rlimit limit{setting.file_size_limit, setting.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (setting.processors) {
      cpu_set_t all, first;
      CPU_ZERO(&first);
      sched_getaffinity(0, sizeof all, &all);
      // Takes the lowest-numbered processors this process may use: with 2, 3 and 6 allowed and two
      // asked for, the set is 2 and 3.
      for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < setting.processors; ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &first), ++taken;
      if (sched_setaffinity(0, sizeof first, &first) != 0) _exit(126);
    }
    // An ignored signal and a pending alarm both outlast execv, so they still hold in the capture
    // program.
    if (setting.hangup_ignored) std::signal(SIGHUP, SIG_IGN);
    if (setting.timeout_s) alarm(setting.timeout_s);
    std::vector<char*> argv{const_cast<char*>(MIRELDAN_CAPTURE)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(MIRELDAN_CAPTURE, argv.data());
    _exit(127);
  }
  if (setting.signal) {
    // The child is not yet waited for, so its pid cannot be reused even if it has already ended.
    usleep(static_cast<useconds_t>(setting.signal_after_ms) * 1000);
    kill(child, setting.signal);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::vector<uint8_t> errors = ReadFile(errors_path);
  // Removed before returning, so FilesIn never lists the helper's own file after a run.
  std::filesystem::remove(errors_path);
  // A child ended by SIGKILL (9) gives 137, the same number as one that exits with 137 itself.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), std::string(errors.begin(), errors.end())};
}

int ProcessorsHere() {
  cpu_set_t all;
  return sched_getaffinity(0, sizeof all, &all) == 0 ? CPU_COUNT(&all) : 1;
}

std::vector<ListedFrame> ReadListing(const std::string& directory) {
  std::ifstream in(directory + "/frames.tsv");
  std::string line;
  // A missing listing leaves the line empty, so the header check fails and no frames are returned.
  std::getline(in, line);
  EXPECT_EQ(line, "file\tmode\tstart_ps\tend_ps");
  std::vector<ListedFrame> frames;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ListedFrame frame;
    fields >> frame.file >> frame.mode >> frame.start >> frame.end;
    frames.push_back(frame);
  }
  return frames;
}

IndexedImage ReadIndexedPng(const std::string& path) {
  IndexedImage image;
  const std::unique_ptr<FILE, int (*)(FILE*)> opened(std::fopen(path.c_str(), "rb"), &std::fclose);
  FILE* file = opened.get();
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return image;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here; the file is still closed by its unique_ptr.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << path << " is not a readable PNG";
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_init_io(png, file);
  png_read_info(png, info);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE) << path;
  EXPECT_EQ(png_get_bit_depth(png, info), 8) << path;
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  // The colours belong to info, so they are copied before it is destroyed.
  for (int n = 0; n < count; ++n) image.palette.push_back({colours[n].red, colours[n].green, colours[n].blue});
  image.pixels.resize(size_t(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) png_read_row(png, image.pixels.data() + size_t(y) * image.width, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

Sound ReadWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  // A frame holds one sample per channel: 100 stereo frames need 200 values.
  Sound sound{info.samplerate, info.channels, std::vector<int16_t>(size_t(info.frames) * info.channels)};
  sf_readf_short(file, sound.samples.data(), info.frames);
  sf_close(file);
  return sound;
}

}  // namespace mireldan
