// modplay: the module player on its own. For now it writes the per-tick trace
// of one pass of a song, played in virtual time.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "apps/modplay/virtual_player.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;
// An hour of play ends a song that never comes back to a row it has played.
constexpr uint64_t kMaxPeriods = 3600 * 1193182ull / 1193;

constexpr char kHelp[] =
    "Usage: modplay --trace FILE [-o OUTPUT]\n"
    "Play the module FILE in virtual time for one pass of its song (until it comes\n"
    "back to a row it has played) and write the player's state after every tick\n"
    "as tab-separated text.\n"
    "\n"
    "  -t, --trace FILE     the module to trace\n"
    "  -o, --output OUTPUT  write the trace there instead of to standard output\n"
    "      --help           display this help and exit\n";

int UsageError(const char* message, const char* what) {
  if (message) std::fprintf(stderr, "modplay: %s%s\n", message, what ? what : "");
  std::fputs("Try 'modplay --help' for more information.\n", stderr);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr option kOptions[] = {{"trace", required_argument, nullptr, 't'},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {}};
  const char* module_path = nullptr;
  const char* output_path = nullptr;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "t:o:", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 't':
        module_path = optarg;
        break;
      case 'o':
        output_path = optarg;
        break;
      case 'h':
        std::fputs(kHelp, stdout);
        return 0;
      default:
        return UsageError("unrecognized option ", argv[optind - 1]);
    }
  }
  if (optind < argc) return UsageError("extra operand ", argv[optind]);
  if (!module_path) return UsageError("missing --trace FILE", nullptr);

  std::ifstream in(module_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "modplay: cannot open '%s': %s\n", module_path, std::strerror(errno));
    return kFailure;
  }
  std::vector<uint8_t> module{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  const auto player = std::make_unique<mireldan::VirtualPlayer>();  // the card's memory is large
  if (!player->Load(std::move(module))) {
    std::fprintf(stderr, "modplay: '%s' is not a module the player can load (status %u)\n", module_path,
                 player->State().LoadStatus);
    return kFailure;
  }
  const mireldan::SongTrace trace = mireldan::TraceSong(*player, kMaxPeriods);

  std::FILE* out = output_path ? std::fopen(output_path, "w") : stdout;
  if (!out) {
    std::fprintf(stderr, "modplay: cannot write '%s': %s\n", output_path, std::strerror(errno));
    return kFailure;
  }
  mireldan::WriteTrace(trace, out);
  if ((output_path ? std::fclose(out) : std::fflush(out)) != 0) {
    std::fprintf(stderr, "modplay: writing the trace failed\n");
    return kFailure;
  }
  if (!trace.complete) std::fputs("modplay: the song did not come back within an hour; trace cut there\n", stderr);
  return 0;
}
