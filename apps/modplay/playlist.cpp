/*
 * Plays a list of files by walking an index through an order of file numbers, one step forward or
 * back depending on how the last file ended. Each file is loaded through the caller's function
 * when its turn comes, and a refusal is remembered for the rest of the run. The walk ends on quit,
 * on a signal, when every file is refused, or after the last file if no further round is due.
 */
#include "apps/modplay/playlist.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace mireldan {

PlaylistResult PlayFiles(const std::vector<std::string>& files, const PlaylistOptions& options, const TakeFile& take,
                         LivePlayer& live, Terminal& terminal) {
  PlaylistResult result;
  const int count = static_cast<int>(files.size());
  std::vector<int> order(files.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(std::random_device{}());
  // Only the indexes are shuffled, so the refused and played marks still fit their files after a
  // new shuffle.
  if (options.shuffle) std::shuffle(order.begin(), order.end(), random);
  std::vector<bool> refused(files.size()), played(files.size());
  bool played_this_round = false;
  int at = 0, step = 1;
  // A file may go between rounds: once every one is refused, nothing is left.
  while (!terminal.EndSignal() && result.skipped.size() < files.size()) {
    if (at >= count || at < 0) {
      // Round again only when this round played something: a list of
      // refused files does not go round forever.
      const bool again = options.repeat && played_this_round;
      if (at >= count && !again) break;
      if (at >= count) {
        if (options.shuffle) std::shuffle(order.begin(), order.end(), random);
        played_this_round = false;
      }
      // Back past the first file: the last one round again, or the first.
      at = at >= count ? 0 : options.repeat ? count - 1 : 0;
      // Without this, a refused first file would trap a backward walk: from 0 to -1 and back to 0
      // forever. Wrapping to the last file keeps the backward step.
      if (at == 0) step = 1;
    }
    const int file = order[at];
    if (refused[file]) {
      // Keeps the direction, so going back passes over a refused file to the one before it.
      at += step;
      continue;
    }
    std::string reason;
    const std::optional<std::vector<uint8_t>> module = take(files[file], reason);
    if (!module) {
      refused[file] = true;
      result.skipped.emplace_back(files[file], reason);
      at += step;
      continue;
    }
    played_this_round = true;
    // Counts distinct files: one heard again in a later round adds nothing.
    if (!played[file]) ++result.files_played;
    played[file] = true;
    switch (live.Play(files[file], *module, at + 1, count, terminal)) {
      case LivePlayer::Outcome::kQuit:
        result.quit = true;
        return result;
      case LivePlayer::Outcome::kSignal:
        result.signal = terminal.EndSignal();
        return result;
      case LivePlayer::Outcome::kPreviousFile:
        step = -1;
        break;
      case LivePlayer::Outcome::kEnded:
      case LivePlayer::Outcome::kNextFile:
        step = 1;
        break;
    }
    at += step;
  }
  result.signal = terminal.EndSignal();
  return result;
}

std::string Summary(const PlaylistResult& result, size_t files) {
  std::string text = "Played " + std::to_string(result.files_played) + " of " + std::to_string(files) + " files";
  if (result.skipped.empty()) return text + ".\n";
  text += "; skipped " + std::to_string(result.skipped.size()) + ":\n";
  for (const auto& [path, reason] : result.skipped) text += "  " + path + ": " + reason + "\n";
  return text;
}

}  // namespace mireldan
