#pragma once
// The player's outside face: reset, load, start and stop, and two flags.
#include <cstdint>

#include "platform/ports.h"

namespace mireldan {

class Player {
 public:
  explicit Player(PortIo& ports) : ports_(ports) {}

  void InitPlayer();
  void ResetCard();
  // name: up to 255 characters, as a length-prefixed string would carry.
  void LoadModule(const char* name, uint8_t length);
  void StartMusic();
  void StopMusic();

  uint8_t ModuleLoaded() const { return ModuleLoaded_; }
  uint8_t MusicPlaying() const { return MusicPlaying_; }
  uint16_t LoadStatus() const { return LoadStatus_; }

 private:
  PortIo& ports_;
  uint8_t ModuleLoaded_ = 0;
  uint8_t MusicPlaying_ = 0;
  uint16_t LoadStatus_ = 0;
};

}  // namespace mireldan
