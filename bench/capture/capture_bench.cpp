// The whole show, captured to MKV at the default size, against the ffmpeg
// program encoding the same frames with the same H.264 and FLAC settings;
// both are run here, one after the other, and the ratio of their times is
// reported (target: at most 1.25). Also the frames-and-WAV path as a multiple
// of real time (target: at least 50).
#include <benchmark/benchmark.h>
#include <png.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// One PNG frame, scaled as the capture scales it, as raw YUV 4:2:0.
class Scaler {
 public:
  explicit Scaler(VideoFile::Size size) : size_(size), out_(size_t(size.width) * size.height * 3 / 2) {}
  ~Scaler() {
    for (auto& [key, context] : contexts_) sws_freeContext(context);
  }
  const std::vector<uint8_t>& Scale(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    const int width = int(png_get_image_width(png, info)), height = int(png_get_image_height(png, info));
    png_colorp colours;
    int count;
    png_get_PLTE(png, info, &colours, &count);
    uint32_t palette[256] = {};
    for (int n = 0; n < count; ++n)
      palette[n] = 0xFF000000u | uint32_t{colours[n].red} << 16 | uint32_t{colours[n].green} << 8 | colours[n].blue;
    indices_.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y) png_read_row(png, indices_.data() + size_t(y) * width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);

    SwsContext*& context = contexts_[{width, height}];
    if (!context)
      context = sws_getContext(width, height, AV_PIX_FMT_PAL8, size_.width, size_.height, AV_PIX_FMT_YUV420P, SWS_POINT,
                               nullptr, nullptr, nullptr);
    const uint8_t* source[2] = {indices_.data(), reinterpret_cast<const uint8_t*>(palette)};
    const int source_stride[2] = {width, 0};
    uint8_t* planes[3] = {out_.data(), out_.data() + size_t(size_.width) * size_.height,
                          out_.data() + size_t(size_.width) * size_.height * 5 / 4};
    const int strides[3] = {size_.width, size_.width / 2, size_.width / 2};
    sws_scale(context, source, source_stride, 0, height, planes, strides);
    return out_;
  }

 private:
  VideoFile::Size size_;
  std::vector<uint8_t> indices_, out_;
  std::map<std::pair<int, int>, SwsContext*> contexts_;
};

void BM_ShowToMkvAgainstFfmpeg(benchmark::State& state) {
  const VideoFile::Size size = VideoFile::kDefaultSize;
  const Frames& frames = MadeFrames();
  for (auto _ : state) {
    fs::remove(WorkDirectory() + "/show.mkv");
    const double capture = Run(std::string(MIRELDAN_CAPTURE) + " show.mkv");

    // The same frames, fed raw to the ffmpeg program, which only encodes.
    fs::remove(WorkDirectory() + "/ffmpeg.mkv");
    const std::string command = "cd '" + WorkDirectory() + "' && ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " +
                                std::to_string(size.width) + "x" + std::to_string(size.height) +
                                " -framerate 60 -i pipe:0 -i show.wav -c:v libx264 -preset " + VideoFile::kPreset +
                                " -crf " + VideoFile::kQuality +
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

}  // namespace
}  // namespace mireldan
