/*
 * Fills one process-wide table of SDL function pointers on the first call and hands out its
 * address; later calls get the same result, a failure included, without trying again.
 */
#include "platform/host/sdl_audio_calls.h"

#include <mutex>

#include "platform/host/library_calls.h"

namespace mireldan {
namespace {

constexpr char kLibrary[] = "libSDL2-2.0.so.0";

template <typename F>
bool Find(void* library, const char* name, F& call, std::string& reason) {
  return FindCall(library, kLibrary, name, call, reason);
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
    // Stops at the first name not found; `loaded` is set only after all seven are, so a
    // half-filled table is never handed out.
    if (Find(library, "SDL_InitSubSystem", calls.InitSubSystem, failure) &&
        Find(library, "SDL_QuitSubSystem", calls.QuitSubSystem, failure) &&
        Find(library, "SDL_GetError", calls.GetError, failure) &&
        Find(library, "SDL_GetCurrentAudioDriver", calls.GetCurrentAudioDriver, failure) &&
        Find(library, "SDL_OpenAudioDevice", calls.OpenAudioDevice, failure) &&
        Find(library, "SDL_PauseAudioDevice", calls.PauseAudioDevice, failure) &&
        Find(library, "SDL_CloseAudioDevice", calls.CloseAudioDevice, failure))
      loaded = &calls;
  });
  // Every failed call gets the stored reason, not just the first; on success `reason` is left
  // alone.
  if (!loaded) reason = failure;
  return loaded;
}

}  // namespace mireldan
