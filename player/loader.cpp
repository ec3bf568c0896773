#include "player/loader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "player/effects.h"
#include "player/module_layout.h"
#include "player/signatures.h"
#include "player/timer.h"

namespace mireldan {
namespace {

class ModuleFile {
 public:
  ModuleFile(Files& files, uint16_t handle) : files_(files), handle_(handle) {}

  // Reads in pieces of at most 65535 bytes: each whole 64 KiB as 65535 bytes
  // and then 1. Returns how many bytes arrived.
  uint32_t Read(uint8_t* into, uint32_t bytes) {
    uint32_t got = 0;
    for (; bytes - got >= 65536; got += 65536) {
      const uint32_t piece =
          files_.Read(handle_, into + got, 65535) + uint32_t{files_.Read(handle_, into + got + 65535, 1)};
      if (piece < 65536) return got + piece;
    }
    if (bytes > got) got += files_.Read(handle_, into + got, static_cast<uint16_t>(bytes - got));
    return got;
  }

  // Moves on by `bytes`, through a scratch buffer of at least 64 KiB.
  void PassOver(uint32_t bytes, uint8_t* scratch) {
    while (bytes > 0) {
      const uint32_t piece = std::min<uint32_t>(bytes, 65535);
      if (files_.Read(handle_, scratch, static_cast<uint16_t>(piece)) < piece) return;
      bytes -= piece;
    }
  }

  void SeekToStart() { files_.SeekToStart(handle_); }

 private:
  Files& files_;
  uint16_t handle_;
};

void UploadSample(CardIo& card, const uint8_t* bytes, uint32_t length, uint32_t address) {
  for (uint32_t n = 0; n < length; ++n) card.PokeCardByte(address + n, bytes[n]);
  // A copy of the last byte behind the end, for the card's interpolation.
  card.PokeCardByte(address + length, bytes[length - 1]);
}

void LoadSamples(PlayerState& state, CardIo& card, ModuleFile& file, const uint8_t* header, const ModuleLayout& layout,
                 uint8_t* buffer) {
  SampleTable& table = state.Samples;
  for (int i = 0; i < layout.samples; ++i) {
    const uint8_t* sample = header + kSampleHeadersAt + kSampleHeaderBytes * i;
    const uint32_t bytes = 2u * BigEndian16(sample + kSampleLengthAt);
    table.Length[i] = 0;
    if (bytes > kEmptySampleBytes) {
      const uint32_t kept = std::min(bytes, kMaxSampleBytes);
      // A sample whose end (and its copied byte) would lie past the card's
      // memory would wrap over the samples below it: it stays empty.
      if (state.ModuleCardTop <= kCardMemoryBytes && kept + 1 <= kCardMemoryBytes - state.ModuleCardTop) {
        const uint32_t got = file.Read(buffer, kept);
        std::memset(buffer + got, 0, kept - got);  // a file that ends early: silence
        table.Length[i] = static_cast<uint16_t>(kept);
        table.Address[i] = state.ModuleCardTop;
        UploadSample(card, buffer, kept, state.ModuleCardTop);
        state.ModuleCardTop += kept + 1;
        file.PassOver(bytes - kept, buffer);
      } else {
        file.PassOver(bytes, buffer);
      }
    } else {
      file.PassOver(bytes, buffer);  // 1 or 2 words count as empty
    }
    table.Finetune[i] = sample[kSampleFinetuneAt] & 0x0F;
    table.Volume[i] = sample[kSampleVolumeAt];
    uint32_t loop_start = BigEndian16(sample + kSampleLoopStartAt),
             loop_length = BigEndian16(sample + kSampleLoopLengthAt);
    if (state.HeaderHas31Samples) loop_start *= 2, loop_length *= 2;  // words to bytes
    const uint32_t length = table.Length[i];
    if (loop_start > length) {
      loop_start = length;  // a loop that starts past the end: no loop
      loop_length = 0;
    } else if (loop_start + loop_length > length) {
      loop_length = length - loop_start;
    }
    table.LoopStart[i] = static_cast<uint16_t>(loop_start);
    table.LoopLength[i] = static_cast<uint16_t>(loop_length);
  }
}

// How many patterns the file must hold for the song to play: those of the
// positions before SongLength and of the position the song wraps to.
uint32_t PlayedPatterns(const PlayerState& state) {
  uint32_t highest = state.OrderTable[state.RestartPosition < 0x78 ? state.RestartPosition : 0];
  for (int position = 0; position < std::min<int>(state.SongLength, kOrderEntries); ++position)
    highest = std::max<uint32_t>(highest, state.OrderTable[position]);
  return highest + 1;
}

// The part of a load that reads the open file: the header and its layout, the
// order table, the patterns and the samples into card memory.
uint16_t ReadModule(PlayerState& state, LoaderMachine& machine, ModuleFile& file) {
  std::array<uint8_t, k31SampleLayout.header_bytes> header{};
  state.VolumeScale = 64;
  uint32_t got = file.Read(header.data(), k31SampleLayout.header_bytes);
  state.ChannelCount = 4;
  const ModuleLayout* layout = &k31SampleLayout;
  if (const Signature* signature = MatchSignature(header.data() + kSignatureAt, state.Replay)) {
    state.HeaderHas31Samples = 1;
    state.ChannelCount = signature->channels;
    state.VolumeScale = signature->volume_scale;
  } else {
    layout = &k15SampleLayout;
    file.SeekToStart();
    header.fill(0);
    got = file.Read(header.data(), k15SampleLayout.header_bytes);
    state.HeaderHas31Samples = 0;
  }
  if (got < layout->header_bytes) return kFileTooShort;

  state.SongLength = header[layout->song_length_at];
  state.RestartPosition = header[layout->song_length_at + 1];
  std::memcpy(state.OrderTable.data(), header.data() + layout->song_length_at + 2, kOrderEntries);

  const uint32_t patterns = 1u + *std::max_element(state.OrderTable.begin(), state.OrderTable.end());
  const uint32_t block_bytes = patterns * 256 * state.ChannelCount;
  uint8_t* block = machine.memory.ObtainBlock(static_cast<uint16_t>(block_bytes / kParagraphBytes));
  if (!block) return kNotEnoughMemory;
  const uint32_t got_patterns = file.Read(block, block_bytes);
  if (got_patterns < PlayedPatterns(state) * 256 * state.ChannelCount) {
    machine.memory.ReleaseBlock(block);
    return kFileTooShort;
  }
  // Patterns the song never reaches may be missing: they read as empty rows.
  std::memset(block + got_patterns, 0, block_bytes - got_patterns);

  uint8_t* sample_buffer = machine.memory.ObtainBlock(kSampleBufferParagraphs);
  if (!sample_buffer) {
    // Nothing is written to the card, and nothing will play this block.
    machine.memory.ReleaseBlock(block);
    return kNotEnoughMemory;
  }
  state.PatternBlock = block;
  state.PatternBlockBytes = block_bytes;
  state.ModuleCardTop = state.EffectCardTop;
  LoadSamples(state, machine.card, file, header.data(), *layout, sample_buffer);
  machine.memory.ReleaseBlock(sample_buffer);
  return kLoaded;
}

void SetUpPans(PlayerState& state, CardIo& card) {
  const auto& pans = PanTable[state.ChannelCount / 2 - 2];
  for (uint8_t voice = 0; voice < 16; ++voice) {
    card.SelectVoice(voice);
    card.WriteRegister8(CardRegister::kPanPosition, pans[voice]);
  }
  // The tracker replay places its channels itself, at the first tick.
  if (state.Replay == ReplayMode::kTracker)
    for (int i = 0; i < kMaxChannels; ++i) ResetTrackerChannel(state.Tracker[i], TrackerPans[i % 4]);
}

}  // namespace

uint16_t LoadModuleFile(PlayerState& state, LoaderMachine& machine, const char* name) {
  ResetSongPosition(state);
  uint16_t handle = 0;
  if (!machine.files.Open(name, &handle)) {
    state.LoadStatus = kFileDidNotOpen;
    return state.LoadStatus;
  }
  state.FileHandle = handle;
  ModuleFile file(machine.files, handle);
  state.LoadStatus = ReadModule(state, machine, file);
  SetUpPans(state, machine.card);
  machine.files.Close(handle);
  return state.LoadStatus;
}

void ReleaseModule(PlayerState& state, MemoryBlocks& memory) {
  if (state.PatternBlock) memory.ReleaseBlock(state.PatternBlock);
  state.PatternBlock = nullptr;
  state.PatternBlockBytes = 0;
}

}  // namespace mireldan
