#include "platform/host/sdl_audio_calls.h"

#include <dlfcn.h>

#include <mutex>

namespace mireldan {
namespace {

constexpr char kLibrary[] = "libSDL2-2.0.so.0";

// Fills `call` with the library's function `name`; false, with the reason, when it has none.
template <typename F>
bool Find(void* library, const char* name, F& call, std::string& reason) {
  void* address = dlsym(library, name);
  if (!address) reason = std::string(kLibrary) + " has no " + name;
  call = reinterpret_cast<F>(address);
  return address != nullptr;
}

}  // namespace

const SdlAudioCalls* LoadSdlAudio(std::string& reason) {
  static std::once_flag once;
  static SdlAudioCalls calls;
  static const SdlAudioCalls* loaded = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      failure = dlerror();
      return;
    }
    if (Find(library, "SDL_InitSubSystem", calls.InitSubSystem, failure) &&
        Find(library, "SDL_QuitSubSystem", calls.QuitSubSystem, failure) &&
        Find(library, "SDL_GetError", calls.GetError, failure) &&
        Find(library, "SDL_GetCurrentAudioDriver", calls.GetCurrentAudioDriver, failure) &&
        Find(library, "SDL_OpenAudioDevice", calls.OpenAudioDevice, failure) &&
        Find(library, "SDL_PauseAudioDevice", calls.PauseAudioDevice, failure) &&
        Find(library, "SDL_CloseAudioDevice", calls.CloseAudioDevice, failure))
      loaded = &calls;
  });
  if (!loaded) reason = failure;
  return loaded;
}

}  // namespace mireldan
