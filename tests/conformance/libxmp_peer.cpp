/*
 * Loads a corpus module for a comparison test and plays it through libxmp, recording per frame the
 * position and the channels' pitch, volume and sample. The bytes are read and their header checked
 * first, so a module the mode refuses is never played by libxmp. Refusals come back as an empty
 * optional with the reason in `skip`. The remaining functions match pitches and format report
 * text.
 */
#include "tests/conformance/libxmp_peer.h"

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/module_check.h"
#include "tests/support/corpus.h"

namespace mireldan {
namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The context is freed on both ways out; a failed load has no player to end or module to release.
std::optional<PeerSong> PlayPeer(const std::filesystem::path& path) {
  xmp_context context = xmp_create_context();
  if (xmp_load_module(context, path.c_str()) != 0) {
    xmp_free_context(context);
    return std::nullopt;
  }
  PeerSong song;
  xmp_module_info module;
  xmp_get_module_info(context, &module);
  song.first_tracker = std::string(module.mod->type).starts_with("Ultimate Soundtracker");
  xmp_start_player(context, 44100, 0);
  // Its automatic mode plays 6- and 8-channel files with another replayer.
  xmp_set_player(context, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
  for (int n = 0; n < kMaxPeerFrames && xmp_play_frame(context) == 0; ++n) {
    xmp_frame_info info;
    xmp_get_frame_info(context, &info);
    // libxmp has come round to the start again: stop before this frame is recorded, so the song is
    // counted once.
    if (info.loop_count > 0) break;
    PeerTick tick{info.pos, info.row, info.frame, {}};
    for (int c = 0; c < kMaxChannels; ++c) {
      const xmp_channel_info& ci = info.channel_info[c];
      // libxmp's periods carry 12 fraction bits: 1753088 becomes 428.0. Its instruments count from
      // 0 with 0xFF for none; here 0 means none, so instrument 0 becomes sample 1.
      tick.channels[c] = {ci.period / 4096.0, ci.volume, ci.instrument == 0xFF ? 0 : ci.instrument + 1};
    }
    song.ticks.push_back(tick);
    song.seconds += info.frame_time / 1e6;
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  return song;
}

}  // namespace

std::optional<PeerCase> LoadPeerCase(const std::string& name, ReplayMode mode, std::string* skip) {
  if (name.empty()) {
    std::ostringstream why;
    why << "no modules in " << ModsDirectory() << " (set MIRELDAN_MODS)";
    *skip = why.str();
    return std::nullopt;
  }
  const std::filesystem::path path = ModsDirectory() / name;
  PeerCase loaded{ReadFile(path), {}};
  if (const ModuleCheck check = CheckModuleHeader(loaded.module, mode); !check.Plays()) {
    *skip = check.reason;
    return std::nullopt;
  }
  std::optional<PeerSong> peer = PlayPeer(path);
  if (!peer) {
    *skip = "libxmp refuses it";
    return std::nullopt;
  }
  loaded.peer = std::move(*peer);
  return loaded;
}

// With slack 1, a period of 428.4 rounds to 428 and tries entries 427, 428 and 429. Clamping keeps
// the index inside the table at both ends.
bool PeerPitchIs(const FrequencyTable& frequencies, double peer_period, uint16_t frequency, int slack) {
  const long p = std::lround(peer_period);
  for (long d = -slack; d <= slack; ++d)
    if (frequencies[std::clamp<long>(p + d, 0, kFrequencyPeriodLast)] == frequency) return true;
  return false;
}

std::string Position(int order, int row, int tick) {
  return std::to_string(order) + "/" + std::to_string(row) + "/" + std::to_string(tick);
}

std::string ReportCounts::DifferenceCounts() const {
  std::string text;
  for (const auto& [name, count] : by_difference) text += "; " + name + " " + std::to_string(count);
  return text;
}

}  // namespace mireldan
