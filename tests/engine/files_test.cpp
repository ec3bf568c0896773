// The files a run reads and writes: outputs renamed into place when whole,
// never over what is not a regular file nor over the run's own inputs;
// module input only from regular files and never past the cap; a WAV that
// would pass 4 GiB made RF64 before it is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input_file.h"
#include "engine/sound_file.h"
#include "platform/host/pending_path.h"
#include "tests/support/test_files.h"

namespace mireldan {
namespace {

// Checks the file handling of a run on real files: FIFOs, sockets, links, devices and files of
// exact sizes. The tests start from the directory this returns, fill it with Put and the system's
// own calls, then compare the refusals word for word or read the results back. Two of them end by
// counting the directory's entries to catch a temporary left behind, so it has to start out empty.
// The sound file tests go from Create through Write to Close, and the last one swaps the process's
// standard output for a file while it does so.
std::string Dir() { return TestDir("engine_files", true); }

// The stream is a temporary, so the file is flushed and closed by the time this returns and can be
// read back at once. Earlier contents are replaced, and a link is followed to its target.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Binding is what makes the socket's entry in the directory, and the entry outlives the closed
// descriptor. The path has to fit sun_path with a byte to spare: the copy stops there, and the
// zeroed address supplies the terminator.
void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(PendingPathTest, ReplacesOnlyARegularFileAndOnlyWhenCommitted) {
  const std::string dir = Dir();
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  MakeSocket(dir + "/socket");
  std::filesystem::create_directory(dir + "/directory");
  struct Case {
    std::string path;
    const char* kind;
  };
  for (const Case& c : {Case{dir + "/fifo", "a FIFO"}, Case{dir + "/socket", "a socket"},
                        Case{dir + "/directory", "a directory"}, Case{"/dev/null", "a device"}}) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(PendingPath::File(c.path, error));
    EXPECT_EQ(error, "cannot write " + c.path + ": it is " + c.kind);
  }

  // The earlier file stays until the new one is whole; a link is written
  // through and stays a link.
  Put(dir + "/song.wav", "earlier");
  // The target is relative, so it resolves from the link's own directory.
  std::filesystem::create_symlink("song.wav", dir + "/link.wav");
  for (const std::string name : {"/song.wav", "/link.wav"}) {
    SCOPED_TRACE(name);
    std::string error;
    {
      // Leaving this block without Commit drops the temporary; the text written to it must not
      // reach song.wav.
      std::optional<PendingPath> dropped = PendingPath::File(dir + name, error);
      ASSERT_TRUE(dropped) << error;
      Put(dropped->Temporary(), "cut");
    }
    EXPECT_EQ(Slurp(dir + "/song.wav"), "earlier");
    std::optional<PendingPath> kept = PendingPath::File(dir + name, error);
    ASSERT_TRUE(kept) << error;
    Put(kept->Temporary(), "whole");
    ASSERT_TRUE(kept->Commit(error)) << error;
    EXPECT_EQ(Slurp(dir + "/song.wav"), "whole");
    // Had the commit renamed over the link itself, link.wav would now be a regular file and
    // song.wav would still read "earlier".
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.wav"));
    // Puts the old text back for the second round, whose dropped write is again checked against
    // "earlier".
    Put(dir + "/song.wav", "earlier");
  }
  // The five are the FIFO, the socket, the directory, song.wav and link.wav.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 5) << "no temporary left";
}

TEST(RunFilesTest, AnOutputIsNoInputAndNoOtherOutput) {
  const std::string dir = Dir();
  Put(dir + "/song.mod", "module");
  // A hard link shares the file but not the path, so comparing names, even resolved ones, would
  // not find it out.
  std::filesystem::create_hard_link(dir + "/song.mod", dir + "/hard.wav");
  std::filesystem::create_symlink(dir + "/song.mod", dir + "/soft.wav");
  struct Case {
    std::string output;
    bool refused;
  };
  for (const Case& c : {Case{dir + "/song.mod", true}, Case{dir + "/./song.mod", true}, Case{dir + "/hard.wav", true},
                        Case{dir + "/soft.wav", true}, Case{dir + "/other.wav", false}}) {
    SCOPED_TRACE(c.output);
    // Fresh for each case, so that an output accepted or refused earlier has no bearing on this
    // one.
    RunFiles files;
    files.Input(dir + "/song.mod");
    const std::string reason = files.Output(c.output);
    EXPECT_EQ(!reason.empty(), c.refused) << reason;
    if (c.refused) {
      EXPECT_EQ(reason, "cannot write " + c.output + ": it is the input file " + dir + "/song.mod");
    }
  }
  // Two outputs of one run, made or not yet made.
  RunFiles files;
  Put(dir + "/made.wav", "");
  for (const std::string& name : {std::string("/made.wav"), std::string("/new.wav")}) {
    EXPECT_EQ(files.Output(dir + name), "");
    // The same file spelled another way. new.wav does not exist yet, so there is no file to
    // compare and the match has to come from the path.
    EXPECT_NE(files.Output(dir + "/./" + name), "");
  }
}

TEST(ReadModuleFileTest, OnlyARegularFileUpToTheCap) {
  const std::string dir = Dir();
  ASSERT_EQ(mkfifo((dir + "/fifo.mod").c_str(), 0644), 0);
  std::filesystem::create_directory(dir + "/directory.mod");
  Put(dir + "/large.mod", "");
  // Growing an empty file gives the exact size, one byte past the cap, without writing the data
  // out; the cap itself must still be read.
  std::filesystem::resize_file(dir + "/large.mod", kMaxModuleBytes + 1);
  Put(dir + "/cap.mod", "");
  std::filesystem::resize_file(dir + "/cap.mod", kMaxModuleBytes);
  struct Case {
    std::string path;
    const char* reason;  // null: read
  };
  // An ordinary open of a FIFO waits for a writer and /dev/zero has no end, so reading either like
  // a file would hang or run on to the cap instead of giving these reasons.
  for (const Case& c :
       {Case{dir + "/fifo.mod", "it is a FIFO, not a file"}, Case{"/dev/zero", "it is a device, not a file"},
        Case{dir + "/directory.mod", "Is a directory"}, Case{dir + "/large.mod", "larger than 8 MiB: no module is"},
        Case{dir + "/missing.mod", "No such file or directory"}, Case{dir + "/cap.mod", nullptr}}) {
    SCOPED_TRACE(c.path);
    std::string reason;
    const std::optional<std::vector<uint8_t>> bytes = ReadModuleFile(c.path, reason);
    EXPECT_EQ(bytes.has_value(), c.reason == nullptr);
    if (c.reason) {
      EXPECT_EQ(reason, c.reason);
    } else if (bytes) {
      EXPECT_EQ(bytes->size(), kMaxModuleBytes);
    }
  }
}

// The header names the layout: RF64 only when the most frames the file will
// hold pass what a RIFF header counts, so every smaller WAV stays as it was.
TEST(SoundFileTest, AWavThatWouldPass4GiBIsRf64FromTheStart) {
  const std::string dir = Dir();
  const gf1::StereoFrame frames[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  struct Case {
    bool mono;
    uint64_t max_frames;
    const char* riff;
  };
  const uint64_t stereo_limit = PlainFrameLimit("x.wav", false), mono_limit = PlainFrameLimit("x.wav", true);
  // A 16-bit stereo frame takes 4 bytes and a mono one 2, with 4096 bytes kept back from the
  // 32-bit size: 1073740799 stereo frames, 2147481599 mono.
  EXPECT_EQ(stereo_limit, (UINT32_MAX - 4096) / 4);
  EXPECT_EQ(mono_limit, (UINT32_MAX - 4096) / 2);
  EXPECT_EQ(PlainFrameLimit("x.flac", false), UINT64_MAX);
  // Only four frames are written each time, so the header follows the maximum announced, not what
  // arrives. One frame past the stereo limit is still RIFF in mono, where it takes half the bytes.
  for (const Case& c : {Case{false, stereo_limit, "RIFF"}, Case{false, stereo_limit + 1, "RF64"},
                        Case{true, stereo_limit + 1, "RIFF"}, Case{true, mono_limit + 1, "RF64"}}) {
    SCOPED_TRACE(c.max_frames);
    const std::string path = dir + "/song.wav";
    std::string reason;
    auto file = SoundFile::Create(path, 48000, c.mono, c.max_frames, reason);
    ASSERT_TRUE(file) << reason;
    file->Write(frames, 4);
    ASSERT_TRUE(file->Close(reason)) << reason;
    EXPECT_EQ(Slurp(path).substr(0, 4), c.riff);
  }
}

TEST(SoundFileTest, TheEarlierFileStaysUntilTheNewOneIsClosed) {
  const std::string dir = Dir();
  const std::string path = dir + "/song.wav";
  Put(path, "earlier");
  const gf1::StereoFrame frames[2] = {{1, 2}, {3, 4}};
  std::string reason;
  {
    auto unfinished = SoundFile::Create(path, 48000, false, 2, reason);
    ASSERT_TRUE(unfinished) << reason;
    unfinished->Write(frames, 2);
  }
  EXPECT_EQ(Slurp(path), "earlier");
  auto finished = SoundFile::Create(path, 48000, false, 2, reason);
  ASSERT_TRUE(finished) << reason;
  finished->Write(frames, 2);
  // Written but not closed: the path still shows the old file, since only Close puts the new one
  // in place.
  EXPECT_EQ(Slurp(path), "earlier");
  ASSERT_TRUE(finished->Close(reason)) << reason;
  EXPECT_EQ(Slurp(path).substr(0, 4), "RIFF");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary left";
}

// Standard output is written as the frames come, the header first and
// counting the frames planned: a WAV, or an RF64 file when the most frames
// would pass 4 GiB, with libsndfile's bytes either way. Frames past the
// count are cut, those missing made up with silence.
TEST(SoundFileTest, StandardOutputIsStreamedWithItsHeaderFirst) {
  const std::string dir = Dir();
  const gf1::StereoFrame frames[6] = {{1, -2}, {3, -4}, {5, -6}, {7, -8}, {9, -10}, {11, -12}};
  const uint64_t stereo_limit = PlainFrameLimit("x.wav", false), mono_limit = PlainFrameLimit("x.wav", true);
  struct Case {
    bool mono;
    uint64_t max_frames;
    size_t written;  // of the 4 frames counted
    int format;
  };
  for (const Case& c : {Case{false, 4, 4, SF_FORMAT_WAV}, Case{true, 4, 4, SF_FORMAT_WAV},
                        Case{false, stereo_limit + 1, 4, SF_FORMAT_RF64}, Case{true, mono_limit + 1, 4, SF_FORMAT_RF64},
                        Case{false, 100, 6, SF_FORMAT_WAV}, Case{false, stereo_limit + 1, 2, SF_FORMAT_RF64}}) {
    SCOPED_TRACE(testing::Message() << c.mono << " " << c.max_frames << " " << c.written);
    const std::string streamed = dir + "/streamed.wav", theirs = dir + "/theirs.wav";
    // Text still buffered for stdout would otherwise be flushed into the WAV after the switch.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int out = open(streamed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    dup2(out, STDOUT_FILENO);
    close(out);
    std::string reason;
    bool closed = false;
    // The last argument is the frame count the header states, while max_frames only settles the
    // format: with 100 and 4, six frames written come out as four.
    if (auto file = SoundFile::Create("-", 48000, c.mono, c.max_frames, reason, 4)) {
      file->Write(frames, c.written);
      closed = file->Close(reason);
    }
    // Restored before the next assertion, so that a failure is reported on the real output and not
    // into the streamed file.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    ASSERT_TRUE(closed) << reason;

    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = c.mono ? 1 : 2;
    info.format = c.format | SF_FORMAT_PCM_16;
    SNDFILE* expected = sf_open(theirs.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(expected);
    std::vector<short> samples;
    for (size_t i = 0; i < 4; ++i) {
      // Frames counted but not written are expected as silence: with two written, the third and
      // fourth are zero.
      const gf1::StereoFrame frame = i < c.written ? frames[i] : gf1::StereoFrame{};
      if (c.mono) {
        // Division rounds toward zero: 1 and -2 sum to -1 and give 0, where a shift would give -1.
        samples.push_back(static_cast<short>((frame.left + frame.right) / 2));
      } else {
        samples.push_back(frame.left);
        samples.push_back(frame.right);
      }
    }
    EXPECT_EQ(sf_writef_short(expected, samples.data(), 4), 4);
    sf_close(expected);
    // Compared as a truth value so that a mismatch does not print both files' bytes.
    EXPECT_TRUE(Slurp(streamed) == Slurp(theirs)) << "libsndfile's bytes";
    EXPECT_EQ(Slurp(streamed).substr(0, 4), c.format == SF_FORMAT_RF64 ? "RF64" : "RIFF");
  }
}

}  // namespace
}  // namespace mireldan
