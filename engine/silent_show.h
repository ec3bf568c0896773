#pragma once
// Why a show ran without music, said once on stderr when it is over: the
// show itself carries on silent and ends as it would have, so this is the one
// sign of it. (The card itself is always there; no audio device to hear it
// is the real-time program's own line.)
#include <string>

#include "player/front_end.h"
#include "player/loader.h"

namespace mireldan {

// Empty when the music played. `module` names the file the intro asked for.
inline std::string SilenceReason(const Player& player, const std::string& module) {
  switch (player.LoadStatus()) {
    case kFileDidNotOpen:
      return module + " did not open";
    case kFileTooShort:
      return "the player refused " + module + ": it ends before its song does";
    case kNotEnoughMemory:
      return "not enough memory to load " + module;
    default:
      return {};
  }
}

}  // namespace mireldan
