#include "player/front_end.h"

namespace mireldan {

void Player::InitPlayer() {}

void Player::ResetCard() {
  if (MusicPlaying_) StopMusic();
}

void Player::LoadModule(const char* /*name*/, uint8_t length) {
  StopMusic();
  ModuleLoaded_ = 0;
  if (length == 255) return;
  LoadStatus_ = 1;  // no loader yet: the file does not open
}

void Player::StartMusic() {
  if (ModuleLoaded_ && !MusicPlaying_) MusicPlaying_ = 1;
}

void Player::StopMusic() {
  ModuleLoaded_ = 0;
  MusicPlaying_ = 0;
}

}  // namespace mireldan
