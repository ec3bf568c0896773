#pragma once
// SDL's audio calls, looked up in the library when a device is first
// wanted. A program that never opens one (a render, a trace) then does not
// load SDL and the window systems and sound servers behind it, which costs
// more at start-up than rendering a short song. A program that links SDL
// itself gets the same library back.
#include <SDL.h>  // the calls' types only

#include <string>

namespace mireldan {

struct SdlAudioCalls {
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
};

// The calls, or nullptr with the reason when SDL or one of them is missing.
// Loaded once; the library stays for the rest of the process.
const SdlAudioCalls* LoadSdlAudio(std::string& reason);

}  // namespace mireldan
