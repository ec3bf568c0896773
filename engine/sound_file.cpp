/*
 * Writes 16-bit sound to a named file, standard output or the null device. Create picks the format
 * from the name and the greatest length, then opens one of two routes: a descriptor for plain WAV
 * and for streams, or libsndfile for FLAC and RF64 files. Write gathers frames in a buffer that
 * Flush empties into that route. The first failure is kept, later frames are dropped, and Close
 * reports it. Close must come last, since it fills in a WAV file's sizes and commits the pending
 * path.
 */
#include "engine/sound_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/sndfile_calls.h"

namespace mireldan {
namespace {

constexpr char kStandardOutput[] = "-";
// A RIFF header counts its bytes in 32 bits; the room left for the header's
// own chunks.
constexpr uint64_t kWavDataLimit = UINT32_MAX - 4096;

struct FileType {
  const char* extension;
  int format;  // libsndfile's, for the types it writes
  uint64_t data_limit;
};
// Zero marks the type whose header and samples are written here, without libsndfile.
constexpr int kOwnWav = 0;
constexpr FileType kWav = {".wav", kOwnWav, kWavDataLimit};
constexpr std::array<FileType, 2> kFileTypes = {{
    kWav,
    {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, UINT64_MAX},
}};
// Left out of kFileTypes because no name selects it: Create changes to it when a .wav may outgrow
// kWavDataLimit.
constexpr FileType kRf64 = {".wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, UINT64_MAX};

const FileType* TypeOf(const std::string& path) {
  if (path == kStandardOutput || IsNullDevice(path)) return &kWav;
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const FileType& type : kFileTypes) {
    const std::string extension = type.extension;
    // The name must be longer than the extension, so "Tune.WAV" is a WAV but a bare ".wav" has no
    // type.
    if (lower.size() > extension.size() && lower.ends_with(extension)) return &type;
  }
  return nullptr;
}

std::string Name(const std::string& path) { return path == kStandardOutput ? "standard output" : path; }

// The system's word for a failed write (a full disk) rather than the
// library's general one.
std::string WriteFailure(const SndfileCalls& library, SNDFILE* file) {
  // Holds only if errno was cleared before the library call, as Flush does; an older error would
  // otherwise be reported.
  return errno ? std::strerror(errno) : library.StrError(file);
}

// A RIFF header's fields in order: four-letter codes, little-endian
// numbers and raw bytes.
template <size_t Size>
struct RiffHeader {
  // The fields put in must add up to Size exactly, as `at` only moves forward and is not checked
  // against the end.
  std::array<uint8_t, Size> bytes{};
  size_t at = 0;

  void Raw(const uint8_t* from, size_t count) { at = std::copy_n(from, count, bytes.begin() + at) - bytes.begin(); }
  void Text(const char* four) { Raw(reinterpret_cast<const uint8_t*>(four), 4); }
  void Number(uint64_t value, int count) {
    // Lowest byte first: 48000 (0xBB80) in four bytes becomes 80 BB 00 00.
    for (int i = 0; i < count; ++i) bytes[at++] = static_cast<uint8_t>(value >> (8 * i));
  }
};

// The canonical 44-byte header of 16-bit PCM: RIFF, a 16-byte format chunk
// and the data chunk's size.
constexpr size_t kWavHeaderBytes = 44;
std::array<uint8_t, kWavHeaderBytes> WavHeader(int rate_hz, int channels, uint32_t data_bytes) {
  RiffHeader<kWavHeaderBytes> header;
  const auto block_bytes = static_cast<uint32_t>(channels * sizeof(short));
  header.Text("RIFF");
  // RIFF's size leaves out its own first 8 bytes. One second of stereo at 48000 Hz has 192000 data
  // bytes, so 192036 stands here; kWavDataLimit keeps the sum within 32 bits.
  header.Number(kWavHeaderBytes - 8 + data_bytes, 4);
  header.Text("WAVE");
  header.Text("fmt ");
  header.Number(16, 4);
  header.Number(1, 2);  // PCM
  header.Number(static_cast<uint32_t>(channels), 2);
  header.Number(static_cast<uint32_t>(rate_hz), 4);
  header.Number(static_cast<uint32_t>(rate_hz) * block_bytes, 4);
  header.Number(block_bytes, 2);
  header.Number(16, 2);
  header.Text("data");
  header.Number(data_bytes, 4);
  return header.bytes;
}

// RF64's header for 16-bit PCM counted before the data: the ds64 chunk with
// the 64-bit sizes, then the format in its extensible form, as libsndfile
// writes it, so a stream is the bytes of the file.
constexpr size_t kRf64HeaderBytes = 104;
std::array<uint8_t, kRf64HeaderBytes> Rf64Header(int rate_hz, int channels, uint64_t frames) {
  RiffHeader<kRf64HeaderBytes> header;
  const auto block_bytes = static_cast<uint32_t>(channels * sizeof(short));
  const uint64_t data_bytes = frames * block_bytes;
  constexpr uint8_t kPcmFormat[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  header.Text("RF64");
  // The 32-bit sizes here and at the data chunk are set to all ones, which tells a reader to take
  // the 64-bit ones from ds64.
  header.Number(UINT32_MAX, 4);
  header.Text("WAVE");
  header.Text("ds64");
  // The three 8-byte sizes and the 4-byte table count make 28. With their chunk headers the parts
  // come to 12 + 36 + 48 + 8 = 104 bytes, the array's size.
  header.Number(28, 4);
  header.Number(kRf64HeaderBytes - 8 + data_bytes, 8);
  header.Number(data_bytes, 8);
  header.Number(frames, 8);
  header.Number(0, 4);  // no table of other chunks' sizes
  header.Text("fmt ");
  header.Number(40, 4);
  header.Number(0xFFFE, 2);  // extensible
  header.Number(static_cast<uint32_t>(channels), 2);
  header.Number(static_cast<uint32_t>(rate_hz), 4);
  header.Number(static_cast<uint32_t>(rate_hz) * block_bytes, 4);
  header.Number(block_bytes, 2);
  header.Number(16, 2);
  header.Number(22, 2);
  header.Number(16, 2);
  header.Number(channels == 1 ? 4 : 3, 4);  // front centre; front left and right
  header.Raw(kPcmFormat, sizeof kPcmFormat);
  header.Text("data");
  header.Number(UINT32_MAX, 4);
  return header.bytes;
}

// All of it, or false with errno set.
bool WriteFully(int fd, const uint8_t* bytes, size_t count, off_t offset) {
  while (count) {
    // A negative offset writes on from the descriptor's own position, which a pipe needs;
    // otherwise pwrite leaves that position alone. Either call may take only part of the bytes, so
    // the loop goes on with the rest.
    const ssize_t done = offset < 0 ? write(fd, bytes, count) : pwrite(fd, bytes, count, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write that takes nothing sets no errno, and the callers turn errno into the message.
      if (done == 0) errno = EIO;
      return false;
    }
    bytes += done;
    count -= static_cast<size_t>(done);
    if (offset >= 0) offset += done;
  }
  return true;
}

}  // namespace

bool KnownSoundFileType(const std::string& path) { return TypeOf(path) != nullptr; }

uint64_t PlainFrameLimit(const std::string& path, bool mono) {
  const FileType* type = TypeOf(path);
  if (!type || type->data_limit == UINT64_MAX) return UINT64_MAX;
  // For WAV this gives 1073740799 stereo frames or 2147481599 mono ones.
  return type->data_limit / ((mono ? 1 : 2) * sizeof(short));
}

std::unique_ptr<SoundFile> SoundFile::Create(const std::string& path, int rate_hz, bool mono, uint64_t max_frames,
                                             std::string& reason, uint64_t stream_frames) {
  const FileType* type = TypeOf(path);
  if (!type) {
    reason = "cannot write " + path + ": the name must end in .wav or .flac";
    return nullptr;
  }
  const int channels = mono ? 1 : 2;
  // A frame takes at most 4 bytes, so a count above a quarter of the range is held at the maximum
  // instead of wrapping to a small size that would wrongly keep plain WAV.
  const uint64_t max_bytes = max_frames > UINT64_MAX / 4 ? UINT64_MAX : max_frames * channels * sizeof(short);
  if (max_bytes > type->data_limit) type = &kRf64;

  const bool to_stdout = path == kStandardOutput;
  Target target;
  target.stream = to_stdout || IsNullDevice(path);
  std::optional<PendingPath> pending = target.stream ? std::nullopt : PendingPath::File(path, reason);
  if (!target.stream && !pending) return nullptr;
  const auto fail = [&](const std::string& why) {
    reason = "cannot write " + Name(path) + ": " + why;
    return nullptr;
  };
  const auto write_header = [&](const uint8_t* bytes, size_t count) {
    // A failed open also ends here: the descriptor is negative, nothing is written, and errno is
    // still the one open set.
    if (target.fd >= 0 && WriteFully(target.fd, bytes, count, -1)) return true;
    // Taken before close, which may change errno.
    const std::string why = std::strerror(errno);
    if (target.owned && target.fd >= 0) close(target.fd);
    target.fd = -1;
    fail(why);
    return false;
  };
  if (target.stream) {
    // The header counts the frames planned, and stays.
    target.owned = !to_stdout;
    target.fd = to_stdout ? STDOUT_FILENO : open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // UINT64_MAX means that no exact count was given, so the header counts the most frames there
    // can be.
    if (stream_frames == UINT64_MAX) stream_frames = max_frames;
    // Keeps the byte count within the type's limit, so the cast to 32 bits for the WAV header
    // loses nothing.
    stream_frames = std::min(stream_frames, type->data_limit / (channels * sizeof(short)));
    const uint64_t frames = stream_frames;
    if (type == &kRf64) {
      const auto header = Rf64Header(rate_hz, channels, frames);
      if (!write_header(header.data(), header.size())) return nullptr;
    } else {
      const auto header = WavHeader(rate_hz, channels, static_cast<uint32_t>(frames * channels * sizeof(short)));
      if (!write_header(header.data(), header.size())) return nullptr;
    }
  } else if (type->format == kOwnWav) {
    // There is no O_CREAT, so the temporary must exist already. Writing the header now, with zero
    // sizes, puts the samples after its 44 bytes.
    target.fd = open(pending->Temporary().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    // The header's sizes are filled in at the close.
    const auto header = WavHeader(rate_hz, channels, 0);
    if (!write_header(header.data(), header.size())) return nullptr;
  } else {
    std::string missing;
    target.library = LoadSndfile(missing);
    if (!target.library) return fail(missing);
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = channels;
    info.format = type->format;
    target.file = target.library->Open(pending->Temporary().c_str(), SFM_WRITE, &info);
    // No handle exists after a failed open, so the library is asked for its general last error.
    if (!target.file) return fail(target.library->StrError(nullptr));
  }
  // Only standard output hands on its frame count, to be met exactly by Write and Close.
  return std::unique_ptr<SoundFile>(new SoundFile(Name(path), std::move(pending), target, rate_hz, mono,
                                                  type->data_limit, to_stdout ? stream_frames : UINT64_MAX));
}

// Frees what Close has not: Close resets the handles it has closed, so none is closed twice.
// Nothing is committed here.
SoundFile::~SoundFile() {
  if (target_.file) target_.library->Close(target_.file);
  if (target_.fd >= 0 && target_.owned) close(target_.fd);
}

void SoundFile::Write(const gf1::StereoFrame* frames, size_t count) {
  const size_t channels = mono_ ? 1 : 2;
  if (exact_) {
    // Frames past the number in the stream's header are dropped.
    count = static_cast<size_t>(std::min<uint64_t>(count, frames_left_));
    frames_left_ -= count;
  }
  while (count) {
    const size_t room = kBufferSamples / channels - used_;
    const size_t n = std::min(count, room);
    short* to = buffer_.data() + used_ * channels;
    // The mono sum is made in int, so two samples of 32767 give 32767 without overflow, and -3
    // with 0 gives -1.
    if (mono_) {
      // Halves summed toward zero, so the mix adds no offset of its own.
      for (size_t i = 0; i < n; ++i) to[i] = static_cast<short>((frames[i].left + frames[i].right) / 2);
    } else {
      // A frame is a left and a right word, the file's order.
      std::memcpy(to, frames, n * sizeof *frames);
    }
    used_ += n;
    frames += n;
    count -= n;
    // Emptied as soon as it is full, so the next turn of the loop always has room; with none it
    // would never end.
    if (used_ == kBufferSamples / channels) Flush();
  }
}

void SoundFile::Flush() {
  const size_t bytes = used_ * (mono_ ? 1 : 2) * sizeof(short);
  const size_t frames = used_;
  written_bytes_ += bytes;
  // Reset even after a failure, so that Write can go on and its frames are discarded.
  used_ = 0;
  if (!failure_.empty()) return;
  // Never a header that counts less than the file holds.
  if (written_bytes_ > data_limit_) {
    failure_ = "longer than a WAV file can hold";
    return;
  }
  // Lets WriteFailure tell a system error from one of the library's own.
  errno = 0;
  if (target_.file) {
    const auto wanted = static_cast<sf_count_t>(frames);
    if (target_.library->WriteFrames(target_.file, buffer_.data(), wanted) != wanted)
      failure_ = WriteFailure(*target_.library, target_.file);
  } else if (!WriteFully(target_.fd, reinterpret_cast<const uint8_t*>(buffer_.data()), bytes, -1)) {
    failure_ = std::strerror(errno);
  }
}

bool SoundFile::FinishWav() {
  if (!target_.stream) {
    // The size fits 32 bits because Flush fails once written_bytes_ passes the limit. Offset 0
    // overwrites the header made in Create; a stream cannot be rewound, so it is skipped.
    const auto header = WavHeader(rate_hz_, mono_ ? 1 : 2, static_cast<uint32_t>(written_bytes_));
    if (!WriteFully(target_.fd, header.data(), header.size(), 0)) return false;
  }
  const int fd = target_.fd;
  // Forgotten before the close, so the destructor does not close it again even if this close
  // fails.
  target_.fd = -1;
  return !target_.owned || close(fd) == 0;
}

bool SoundFile::Close(std::string& reason) {
  // A stream's header counted frames the render did not make: silence.
  const std::vector<gf1::StereoFrame> silence(exact_ && frames_left_ ? 4096 : 0);
  // Write lowers frames_left_ each time: 10000 missing frames go out as 4096, 4096 and 1808.
  while (exact_ && frames_left_ && failure_.empty())
    Write(silence.data(), static_cast<size_t>(std::min<uint64_t>(frames_left_, silence.size())));
  Flush();
  errno = 0;
  // The library's file is closed even after a failure, but an earlier failure keeps its message. A
  // descriptor left open by a failure is closed by the destructor if owned.
  if (target_.file) {
    const int closed = target_.library->Close(target_.file);
    target_.file = nullptr;
    if (failure_.empty() && closed != 0) failure_ = errno ? std::strerror(errno) : target_.library->ErrorNumber(closed);
  } else if (failure_.empty() && !FinishWav()) {
    failure_ = std::strerror(errno ? errno : EIO);
  }
  if (!failure_.empty()) {
    reason = "cannot write " + name_ + ": " + failure_;
    return false;
  }
  // A stream has no pending path and is finished here; a file is committed only once all its bytes
  // and its close have succeeded.
  return !pending_ || pending_->Commit(reason);
}

}  // namespace mireldan
