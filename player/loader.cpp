#include "player/loader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "player/card_reset.h"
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

// The sample's bytes from the file to the card, through the buffer in pieces
// of up to 64 KiB (each in one block where the ports take one), then a copy
// of the last byte behind the end, for the card's interpolation; in the
// tracker replay a 0 there instead, which a voice that has played its sample
// to the end then holds: silence, as in the trackers. A file that ends
// early gives silence.
void UploadSample(CardIo& card, ModuleFile& file, uint8_t* buffer, uint32_t length, uint32_t address, bool silent_end) {
  constexpr uint32_t kPieceBytes = 65534;
  uint8_t last = 0;
  for (uint32_t done = 0; done < length;) {
    const uint32_t piece = std::min(length - done, kPieceBytes);
    const uint32_t got = file.Read(buffer, piece);
    std::memset(buffer + got, 0, piece - got);
    card.PokeCardBytes(address + done, buffer, piece);
    last = buffer[piece - 1];
    done += piece;
  }
  card.PokeCardByte(address + length, silent_end ? 0 : last);
}

void LoadSamples(PlayerState& state, CardIo& card, ModuleFile& file, const uint8_t* header, const ModuleLayout& layout,
                 uint8_t* buffer) {
  SampleTable& table = state.Samples;
  LongSampleTable& whole = state.LongSamples;
  const uint32_t longest = state.Replay == ReplayMode::kTracker ? kMaxTrackerSampleBytes : kMaxSampleBytes;
  for (int i = 0; i < layout.samples; ++i) {
    const uint8_t* sample = header + kSampleHeadersAt + kSampleHeaderBytes * i;
    const uint32_t bytes = 2u * BigEndian16(sample + kSampleLengthAt);
    table.Length[i] = 0;
    whole.Length[i] = 0;
    if (bytes > kEmptySampleBytes) {
      const uint32_t kept = std::min(bytes, longest);
      // A sample whose end (and its copied byte) would lie past the card's
      // memory would wrap over the samples below it: it stays empty.
      if (state.ModuleCardTop <= kCardMemoryBytes && kept + 1 <= kCardMemoryBytes - state.ModuleCardTop) {
        // The 16-bit column holds what it can of a longer one.
        table.Length[i] = static_cast<uint16_t>(std::min(kept, kMaxSampleBytes));
        whole.Length[i] = kept;
        table.Address[i] = state.ModuleCardTop;
        UploadSample(card, file, buffer, kept, state.ModuleCardTop, state.Replay == ReplayMode::kTracker);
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
    const auto fit = [](uint32_t length, uint32_t& start, uint32_t& loop) {
      if (start > length) {
        start = length;  // a loop that starts past the end: no loop
        loop = 0;
      } else if (start + loop > length) {
        loop = length - start;
      }
    };
    whole.LoopStart[i] = loop_start;
    whole.LoopLength[i] = loop_length;
    fit(whole.Length[i], whole.LoopStart[i], whole.LoopLength[i]);
    fit(table.Length[i], loop_start, loop_length);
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

// Each pattern of two 4-channel halves, the left one first, becomes one of
// 8-channel rows, as the rows are played; `scratch` holds a pattern.
void JoinPatternPairs(uint8_t* block, uint32_t block_bytes, uint8_t* scratch) {
  constexpr uint32_t kHalfRowBytes = 16, kHalfBytes = kRowsPerPattern * kHalfRowBytes;
  for (uint8_t* pattern = block; pattern < block + block_bytes; pattern += 2 * kHalfBytes) {
    std::memcpy(scratch, pattern, 2 * kHalfBytes);
    for (uint32_t row = 0; row < kRowsPerPattern; ++row) {
      std::memcpy(pattern + 2 * kHalfRowBytes * row, scratch + kHalfRowBytes * row, kHalfRowBytes);
      std::memcpy(pattern + 2 * kHalfRowBytes * row + kHalfRowBytes, scratch + kHalfBytes + kHalfRowBytes * row,
                  kHalfRowBytes);
    }
  }
}

// What the patterns show of the tracker that wrote them. ProTracker writes 4
// channels under M.K. or M!K! and only the notes of its table, 108..907; the
// PC trackers write more channels and notes outside it. Those that write 8xx
// in 00..80 mean that as the whole way from left to right, with A4 for the
// centre.
void ReadFileEvidence(PlayerState& state, const uint8_t* block, uint32_t block_bytes, const uint8_t* signature) {
  constexpr uint16_t kLowestNote = 108, kHighestNote = 907;
  constexpr uint8_t kPanEffect = 0x8;
  bool amiga_notes = true, pans = false, half_range = true;
  for (uint32_t at = 0; at + 4 <= block_bytes; at += 4) {
    const uint8_t* note = block + at;
    const uint16_t period = static_cast<uint16_t>((note[0] & 0x0F) << 8 | note[1]);
    if (period != 0 && (period < kLowestNote || period > kHighestNote)) amiga_notes = false;
    if ((note[2] & 0x0F) == kPanEffect) {
      pans = true;
      if (note[3] > kHalfRangeRight && note[3] != kHalfRangeCentre) half_range = false;
    }
  }
  const bool protracker_signature = std::memcmp(signature, SignatureTable[0].text, 4) == 0 ||
                                    std::memcmp(signature, kManyPatternsSignature.text, 4) == 0;
  state.ProTrackerFile = state.ChannelCount == 4 && protracker_signature && amiga_notes;
  state.PanHalfRange = pans && half_range;
}

// The part of a load that reads the open file: the header and its layout, the
// order table, the patterns and the samples into card memory.
uint16_t ReadModule(PlayerState& state, LoaderMachine& machine, ModuleFile& file) {
  std::array<uint8_t, k31SampleLayout.header_bytes> header{};
  state.VolumeScale = 64;
  state.ProTrackerFile = 0;
  state.PanHalfRange = 0;
  state.SwapsWaiting = 0;
  uint32_t got = file.Read(header.data(), k31SampleLayout.header_bytes);
  state.ChannelCount = 4;
  const ModuleLayout* layout = &k31SampleLayout;
  PatternLayout patterns_layout = PatternLayout::kRows;
  if (const Signature* signature = MatchSignature(header.data() + kSignatureAt, state.Replay)) {
    state.HeaderHas31Samples = 1;
    state.ChannelCount = signature->channels;
    state.VolumeScale = signature->volume_scale;
    patterns_layout = signature->patterns;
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
  if (patterns_layout == PatternLayout::kPairs)
    for (uint8_t& pattern : state.OrderTable) pattern >>= 1;

  const uint32_t patterns = 1u + *std::max_element(state.OrderTable.begin(), state.OrderTable.end());
  const uint32_t block_bytes = patterns * 256 * state.ChannelCount;
  uint8_t* block = machine.memory.ObtainBlock(block_bytes / kParagraphBytes);
  if (!block) return kNotEnoughMemory;
  uint32_t got_patterns = 0;
  if (patterns_layout == PatternLayout::kRowsAfterMark) {
    // Four bytes that are not the mark are the first note already.
    got_patterns = file.Read(block, kPatternMark.size());
    if (got_patterns == kPatternMark.size() && std::memcmp(block, kPatternMark.data(), kPatternMark.size()) == 0)
      got_patterns = 0;
  }
  got_patterns += file.Read(block + got_patterns, block_bytes - got_patterns);
  if (got_patterns < PlayedPatterns(state) * 256 * state.ChannelCount) {
    machine.memory.ReleaseBlock(block);
    return kFileTooShort;
  }
  // Patterns the song never reaches may be missing: they read as empty rows.
  std::memset(block + got_patterns, 0, block_bytes - got_patterns);
  if (state.Replay == ReplayMode::kTracker) ReadFileEvidence(state, block, block_bytes, header.data() + kSignatureAt);

  uint8_t* sample_buffer = machine.memory.ObtainBlock(kSampleBufferParagraphs);
  if (!sample_buffer) {
    // Nothing is written to the card, and nothing will play this block.
    machine.memory.ReleaseBlock(block);
    return kNotEnoughMemory;
  }
  if (patterns_layout == PatternLayout::kPairs) JoinPatternPairs(block, block_bytes, sample_buffer);
  state.PatternBlock = block;
  state.PatternBlockBytes = block_bytes;
  state.ModuleCardTop = state.EffectCardTop;
  LoadSamples(state, machine.card, file, header.data(), *layout, sample_buffer);
  machine.memory.ReleaseBlock(sample_buffer);
  // The tracker replay parks its voices on a 0 byte behind the samples: a
  // voice holds the point it stands on, and a channel before its first note,
  // or on an empty sample, is silent in the trackers.
  if (state.Replay == ReplayMode::kTracker && state.ModuleCardTop < kCardMemoryBytes) {
    machine.card.PokeCardByte(state.ModuleCardTop, 0);
    state.SilentAddress = state.ModuleCardTop++;
  }
  return kLoaded;
}

// A song of more channels than 8 has a voice a channel and the card runs
// more voices; the next song of 8 or fewer gives it back the reset's 20.
void SetCardVoices(PlayerState& state, CardIo& card) {
  const CardVoices voices = CardVoicesFor(state.LoadStatus == kLoaded ? state.ChannelCount : 0);
  state.MusicVoices = voices.music;
  if (voices.active == state.ActiveVoices) return;
  SetActiveVoices(card, voices.active);
  state.ActiveVoices = voices.active;
}

void SetUpPans(PlayerState& state, CardIo& card) {
  // Counts the table has no row for (the tracker replay's own layouts, which
  // place their channels themselves) take the row nearest.
  const auto& pans = PanTable[std::clamp(state.ChannelCount / 2 - 2, 0, static_cast<int>(PanTable.size()) - 1)];
  for (uint8_t voice = 0; voice < 16; ++voice) {
    card.SelectVoice(voice);
    card.WriteRegister8(CardRegister::kPanPosition, pans[voice]);
  }
  // The tracker replay places its channels itself, at the first tick, and
  // plays periods at the Amiga's pitch. Its voices wait at the card's
  // silence, on the 0 byte: at the quietest step the player uses, each idle
  // voice would add the point it stands on at -67 dB.
  if (state.Replay == ReplayMode::kTracker) {
    for (uint8_t voice = 0; voice < state.ActiveVoices; ++voice) {
      card.SelectVoice(voice);
      card.WriteRegister16(CardRegister::kCurrentVolume, 0);
      card.WriteAddress(CardRegister::kCurrentPositionHigh, CardRegister::kCurrentPositionLow, state.SilentAddress);
    }
    for (int i = 0; i < kMaxChannels; ++i) ResetTrackerChannel(state.Tracker[i], TrackerPans[i % 4]);
    state.Frequencies = TrackerFrequencies(state.ActiveVoices);
  }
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
  SetCardVoices(state, machine.card);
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
