/*
 * Resolves the library's entry points at run time and keeps the outcome, good or bad, in function
 * statics. The first call does the work under a once flag; later calls return the same table or
 * copy out the same reason.
 */
#include "engine/sndfile_calls.h"

#include <mutex>

#include "platform/host/library_calls.h"

namespace mireldan {
namespace {

constexpr char kLibrary[] = "libsndfile.so.1";

template <typename F>
bool Find(void* library, const char* name, F& call, std::string& reason) {
  return FindCall(library, kLibrary, name, call, reason);
}

}  // namespace

const SndfileCalls* LoadSndfile(std::string& reason) {
  static std::once_flag once;
  static SndfileCalls calls;
  static const SndfileCalls* loaded = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      failure = dlerror();
      return;
    }
    // The table is handed out only after the last name is found, so a caller never gets a
    // half-filled one.
    if (Find(library, "sf_open", calls.Open, failure) && Find(library, "sf_open_fd", calls.OpenFd, failure) &&
        Find(library, "sf_writef_short", calls.WriteFrames, failure) &&
        Find(library, "sf_close", calls.Close, failure) && Find(library, "sf_strerror", calls.StrError, failure) &&
        Find(library, "sf_error_number", calls.ErrorNumber, failure))
      loaded = &calls;
  });
  if (!loaded) reason = failure;
  return loaded;
}

}  // namespace mireldan
