// The whole show, captured to MKV at the default size, against the ffmpeg
// program encoding the same frames with the same H.264 and FLAC settings;
// both are run here, one after the other, and the ratio of their times is
// reported (target: at most 1.25). Also the frames-and-WAV path as a multiple
// of real time (target: at least 50), the peak memory at the largest size and
// by format and size, and a GIF's size against the ffmpeg program's.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/capture/frame_png.h"
#include "platform/capture/frame_scaler.h"
#include "platform/capture/video_file.h"

namespace mireldan {
namespace {

namespace fs = std::filesystem;

// A directory with the intro's module in it, where the programs run.
const std::string& WorkDirectory() {
  static const std::string directory = [] {
    const fs::path path = fs::temp_directory_path() / "mireldan-capture-bench";
    fs::remove_all(path);
    fs::create_directories(path);
    fs::copy_file(MIRELDAN_ASSETS "/kel-chip.mod", path / "kel-chip.mod");
    return path.string();
  }();
  return directory;
}

double Run(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(("cd '" + WorkDirectory() + "' && " + command).c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The frames and the sound, made once.
struct Frames {
  std::vector<std::string> files;
  double show_seconds = 0;
};
const Frames& MadeFrames(double* seconds_taken = nullptr) {
  static Frames frames;
  if (frames.files.empty()) {
    fs::remove_all(WorkDirectory() + "/frames");
    fs::remove(WorkDirectory() + "/show.wav");
    const double taken = Run(std::string(MIRELDAN_CAPTURE) + " --frames=frames --wav=show.wav");
    if (seconds_taken) *seconds_taken = taken;
    std::ifstream listing(WorkDirectory() + "/frames/frames.tsv");
    std::string line;
    std::getline(listing, line);
    while (std::getline(listing, line)) {
      std::istringstream fields(line);
      std::string file, mode;
      uint64_t start, end;
      fields >> file >> mode >> start >> end;
      frames.files.push_back(WorkDirectory() + "/frames/" + file);
      frames.show_seconds = double(end) / 1e12;
    }
  }
  return frames;
}

void BM_FramesAndWavAgainstRealTime(benchmark::State& state) {
  for (auto _ : state) {
    double taken = 0;
    const Frames& frames = MadeFrames(&taken);
    state.SetIterationTime(taken);
    state.counters["show_s"] = frames.show_seconds;
    state.counters["times_real_time"] = frames.show_seconds / taken;
  }
}
BENCHMARK(BM_FramesAndWavAgainstRealTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// An indexed PNG frame: its indices and colours.
void ReadIndexed(const std::string& path, std::vector<uint8_t>& indices, int& width, int& height, DacColours& dac) {
  FILE* file = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  width = int(png_get_image_width(png, info)), height = int(png_get_image_height(png, info));
  png_colorp colours;
  int count;
  png_get_PLTE(png, info, &colours, &count);
  dac = {};
  for (int n = 0; n < count; ++n)
    dac[n] = {uint8_t(colours[n].red >> 2), uint8_t(colours[n].green >> 2), uint8_t(colours[n].blue >> 2)};
  indices.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y) png_read_row(png, indices.data() + size_t(y) * width, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
}

// One PNG frame, scaled as the capture scales it, as raw YUV 4:2:0.
class Scaler {
 public:
  explicit Scaler(const VideoSettings& size)
      : scaler_(size.width, size.height), out_(size_t(size.width) * size.height * 3 / 2) {}
  const std::vector<uint8_t>& Scale(const std::string& path) {
    int width = 0, height = 0;
    DacColours dac{};
    ReadIndexed(path, indices_, width, height, dac);

    const int w = scaler_.Width(), h = scaler_.Height();
    uint8_t* const planes[3] = {out_.data(), out_.data() + size_t(w) * h, out_.data() + size_t(w) * h * 5 / 4};
    const int strides[3] = {w, w / 2, w / 2};
    scaler_.Yuv420({0, 0, VideoMode::kEffect, width, height, indices_.data(), &dac}, planes, strides);
    return out_;
  }

 private:
  FrameScaler scaler_;
  std::vector<uint8_t> indices_, out_;
};

void BM_ShowToMkvAgainstFfmpeg(benchmark::State& state) {
  const VideoSettings size;
  const Frames& frames = MadeFrames();
  for (auto _ : state) {
    fs::remove(WorkDirectory() + "/show.mkv");
    const double capture = Run(std::string(MIRELDAN_CAPTURE) + " show.mkv");

    // The same frames, fed raw to the ffmpeg program, which only encodes.
    fs::remove(WorkDirectory() + "/ffmpeg.mkv");
    const std::string command = "cd '" + WorkDirectory() + "' && ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " +
                                std::to_string(size.width) + "x" + std::to_string(size.height) +
                                " -framerate 60 -i pipe:0 -i show.wav -c:v libx264 -preset " + size.preset + " -crf " +
                                std::to_string(size.quality) +
                                " -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m"
                                " -color_range tv -c:a flac ffmpeg.mkv";
    Scaler scaler(size);
    const auto start = std::chrono::steady_clock::now();
    FILE* ffmpeg = popen(command.c_str(), "w");
    for (const std::string& file : frames.files) {
      const std::vector<uint8_t>& raw = scaler.Scale(file);
      std::fwrite(raw.data(), 1, raw.size(), ffmpeg);
    }
    if (pclose(ffmpeg) != 0) state.SkipWithError("ffmpeg failed");
    const double reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.SetIterationTime(capture);
    state.counters["capture_s"] = capture;
    state.counters["ffmpeg_s"] = reference;
    state.counters["ratio"] = capture / reference;
  }
}
BENCHMARK(BM_ShowToMkvAgainstFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The largest size, 8192 x 8192, over a short show: the capture's peak
// resident memory (target: under 1 GB), against the frame it encodes.
void BM_LargestSizePeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove(WorkDirectory() + "/large.mkv");
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(WorkDirectory().c_str()) != 0) _exit(127);
      execl(MIRELDAN_CAPTURE, MIRELDAN_CAPTURE, "--size=8192x8192", "--key-at=120", "large.mkv", nullptr);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("capture failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["peak_MB"] = double(usage.ru_maxrss) * 1024 / 1e6;
    state.counters["frame_MB"] = 8192.0 * 8192 * 3 / 2 / 1e6;
  }
}
BENCHMARK(BM_LargestSizePeakMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Ten seconds of the effect as the README's GIF (50 a second at 320 x 240),
// against the ffmpeg program's own GIF encoder given the same frames as
// indexed PNGs: both sizes, and whether they decode to the same pictures.
std::string DecodedHash(const std::string& file) {
  const std::string command =
      "cd '" + WorkDirectory() + "' && ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 - | sha1sum";
  FILE* pipe = popen(command.c_str(), "r");
  char hash[64] = {};
  if (pipe && !std::fgets(hash, sizeof hash, pipe)) hash[0] = 0;
  if (pipe) pclose(pipe);
  return hash;
}

void BM_TenSecondGifAgainstFfmpeg(benchmark::State& state) {
  constexpr int kRate = 50, kWidth = 320, kHeight = 240;
  for (auto _ : state) {
    fs::remove(WorkDirectory() + "/loop.gif");
    fs::remove_all(WorkDirectory() + "/part");
    const double capture = Run(std::string(MIRELDAN_CAPTURE) + " --from=10 --seconds=10 --loop --frames=part loop.gif");

    // The picture on the screen at each 1/50 s, scaled as the capture scales it.
    std::vector<std::pair<std::string, uint64_t>> listed;
    std::ifstream listing(WorkDirectory() + "/part/frames.tsv");
    std::string line;
    std::getline(listing, line);
    while (std::getline(listing, line)) {
      std::istringstream fields(line);
      std::string file, mode;
      uint64_t start, end;
      fields >> file >> mode >> start >> end;
      listed.push_back({WorkDirectory() + "/part/" + file, start});
    }
    fs::remove_all(WorkDirectory() + "/scaled");
    fs::create_directories(WorkDirectory() + "/scaled");
    FrameScaler scaler(kWidth, kHeight);
    std::vector<uint8_t> indices, out(size_t(kWidth) * kHeight);
    for (int k = 0; k < 10 * kRate; ++k) {
      const uint64_t when = uint64_t(k) * 1'000'000'000'000 / kRate;
      size_t n = 0;
      while (n + 1 < listed.size() && listed[n + 1].second <= when) ++n;
      int width = 0, height = 0;
      DacColours dac{};
      ReadIndexed(listed[n].first, indices, width, height, dac);
      scaler.Indices({0, 0, VideoMode::kEffect, width, height, indices.data(), &dac}, out.data(), kWidth);
      char name[32];
      std::snprintf(name, sizeof name, "/scaled/%06d.png", k);
      WriteFramePng(WorkDirectory() + name, out.data(), kWidth, kHeight, dac);
    }
    fs::remove(WorkDirectory() + "/ffmpeg.gif");
    const auto start = std::chrono::steady_clock::now();
    Run("ffmpeg -v error -y -framerate 50 -i scaled/%06d.png -c:v gif -loop 0 ffmpeg.gif");
    const double reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(capture);
    state.counters["capture_MB"] = double(fs::file_size(WorkDirectory() + "/loop.gif")) / 1e6;
    state.counters["ffmpeg_MB"] = double(fs::file_size(WorkDirectory() + "/ffmpeg.gif")) / 1e6;
    state.counters["size_ratio"] = state.counters["capture_MB"] / state.counters["ffmpeg_MB"];
    state.counters["ffmpeg_s"] = reference;
    state.counters["same_pictures"] = DecodedHash("loop.gif") == DecodedHash("ffmpeg.gif");
  }
}
BENCHMARK(BM_TenSecondGifAgainstFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Peak resident memory by format and size, over a short show (target: about
// 1 GB at most, each format up to the largest size it takes).
struct SizedOutput {
  const char* file;
  bool lossless;
  int side;
};
constexpr SizedOutput kSizedOutputs[] = {
    {"m.mkv", false, 1440}, {"m.mkv", false, 2040}, {"m.mkv", false, 2050},  {"m.mkv", false, 3200},
    {"m.mkv", false, 8192}, {"m.mp4", false, 8192}, {"l.mp4", true, 2040},   {"l.mp4", true, 6782},
    {"l.mkv", true, 2040},  {"l.mkv", true, 2344},  {"m.webm", false, 2048}, {"m.webm", false, 3464},
    {"g.gif", false, 2040}, {"g.gif", false, 8192},
};

void BM_PeakMemoryBySize(benchmark::State& state) {
  const SizedOutput& output = kSizedOutputs[state.range(0)];
  const std::string size = "--size=" + std::to_string(output.side) + "x" + std::to_string(output.side);
  state.SetLabel(std::string(output.file) + (output.lossless ? " lossless " : " ") + size.substr(7));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(WorkDirectory().c_str()) != 0) _exit(127);
      std::vector<const char*> argv = {MIRELDAN_CAPTURE, size.c_str(), "--no-music", "--key-at=60"};
      if (output.lossless) argv.push_back("--lossless");
      argv.push_back(output.file);
      argv.push_back(nullptr);
      execv(MIRELDAN_CAPTURE, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("capture failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["peak_MB"] = double(usage.ru_maxrss) * 1024 / 1e6;
  }
}
BENCHMARK(BM_PeakMemoryBySize)
    ->DenseRange(0, std::size(kSizedOutputs) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace mireldan
