#pragma once
// libsndfile's calls, looked up when a FLAC or RF64 file is first wanted. A
// WAV, which is what nearly every render writes, is written here directly:
// the library and the codecs behind it then are never loaded, which costs
// more at start-up than rendering a short song.
#include <sndfile.h>  // the calls' types only

#include <string>

namespace mireldan {

struct SndfileCalls {
  decltype(&sf_open) Open;
  decltype(&sf_open_fd) OpenFd;
  decltype(&sf_writef_short) WriteFrames;
  decltype(&sf_close) Close;
  decltype(&sf_strerror) StrError;
  decltype(&sf_error_number) ErrorNumber;
};

// The calls, or nullptr with the reason when the library or one of them is
// missing. Loaded once; the library stays for the rest of the process.
const SndfileCalls* LoadSndfile(std::string& reason);

}  // namespace mireldan
