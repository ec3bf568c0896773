#pragma once
#include <array>
#include <string_view>

namespace mireldan {

// One console line each; an empty one is just a line end.
inline constexpr std::array<std::string_view, 11> ClosingText = {
    "",
    "",
    "\"MIRELDAN\"",
    "A BiRTHDaY NiGHTrO... FROM a NEW group... maybe... ZiRBoLaNT?",
    "",
    "VOTE for us NOW!... yeah... RIGHT",
    "",
    "GREETINGS TO:",
    "QuorveliX and ZUB for letting us their machine",
    "as well as all the people in the place for help and",
    "and stuff like shouting, laughing, caughing etc ...",
};

}  // namespace mireldan
