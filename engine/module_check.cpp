/*
 * Judges a module in two stages and words each refusal. CheckModuleHeader works on the raw bytes
 * before a load; CheckLoad looks at the player after one and compares its sample table with the
 * lengths ReadModuleHeader took from the module. Has31Samples picks the layout for both the header
 * check and the header reading, so both need the same replay mode to agree. ReadModuleHeader
 * refuses nothing: a file with no signature known to that mode is read as the 15-sample layout.
 */
#include "engine/module_check.h"

#include <algorithm>

#include "engine/input_file.h"
#include "platform/gf1/card.h"
#include "player/loader.h"
#include "player/module_layout.h"
#include "player/signatures.h"

namespace mireldan {
namespace {

// The player's LoadStatus values in words.
constexpr std::array<const char*, 4> kLoadStatusWords = {
    "",
    "the file did not open",
    "it ends within its header or the patterns its song plays",
    "not enough memory",
};

// The size is tested first because the signature lies inside the 31-sample header. The mode
// decides which signatures count, so the same bytes can match in one replay and not in another.
bool Has31Samples(const std::vector<uint8_t>& module, ReplayMode mode) {
  return module.size() >= k31SampleLayout.header_bytes && MatchSignature(module.data() + kSignatureAt, mode);
}

// Text from a fixed field: up to its first zero, other unprintables as '.'.
std::string Field(const uint8_t* at, size_t bytes) {
  std::string text;
  for (size_t i = 0; i < bytes && at[i]; ++i) text += at[i] >= 0x20 && at[i] < 0x7F ? static_cast<char>(at[i]) : '.';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool Printable(const uint8_t* at, size_t bytes) {
  return std::all_of(at, at + bytes, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// Could the bytes be the older layout, which has no signature to tell it?
bool Fits15SampleHeader(const std::vector<uint8_t>& module) {
  const uint8_t* song = module.data() + k15SampleLayout.song_length_at;
  const uint8_t* orders = song + 2;
  // Needs a module at least as long as the 15-sample header, which the caller has checked. Every
  // order entry must be in range, those past the song's length too.
  bool fits = song[0] >= 1 && song[0] <= kOrderEntries &&
              std::all_of(orders, orders + kOrderEntries, [](uint8_t o) { return o < kOrderEntries; });
  for (size_t i = 0; i < k15SampleLayout.samples && fits; ++i)
    fits = module[kSampleHeadersAt + kSampleHeaderBytes * i + kSampleVolumeAt] <= kMaxSampleVolume;
  return fits;
}

// Starts with the quote that closes the signature; callers supply the opening one.
constexpr const char* kUnreadLayout = "' names a layout this player does not read";

std::string Quoted(const uint8_t* signature) { return std::string(signature, signature + 4); }

// Called once the signature has failed to match in the caller's own mode, so a match in the
// tracker mode means that the other replay would play it. An 8-channel layout of that kind ends
// "in the seed replay (8 channels; the tracker replay reads it)".
std::string UnreadLayoutReason(const uint8_t* signature, uint16_t channels) {
  std::string reason = "signature '" + Quoted(signature) + kUnreadLayout;
  if (MatchSignature(signature, ReplayMode::kTracker)) reason += " in the seed replay";
  reason += " (" + std::to_string(channels) + (channels == 1 ? " channel" : " channels");
  if (MatchSignature(signature, ReplayMode::kTracker)) reason += "; the tracker replay reads it";
  return reason + ")";
}

}  // namespace

ModuleCheck CheckModuleHeader(const std::vector<uint8_t>& module, ReplayMode mode) {
  if (module.empty()) return {ModuleVerdict::kTooShort, "empty file"};
  if (module.size() > kMaxModuleBytes) return {ModuleVerdict::kNotAModule, ModuleTooLargeReason()};
  if (Has31Samples(module, mode)) return {};
  // A layout of the family that this replay does not read is named, before
  // its header is taken for the 15-sample layout and its patterns for noise.
  if (module.size() >= k31SampleLayout.header_bytes)
    if (const uint16_t channels = LayoutChannels(module.data() + kSignatureAt))
      return {ModuleVerdict::kUnknownLayout, UnreadLayoutReason(module.data() + kSignatureAt, channels)};
  // Has to come before Fits15SampleHeader, which reads the whole header without testing the size.
  if (module.size() < k15SampleLayout.header_bytes) return {ModuleVerdict::kTooShort, "too short for a module header"};
  if (Fits15SampleHeader(module)) return {};
  // Text has no zero bytes; a module's headers are full of them.
  const auto head_end = module.begin() + std::min<size_t>(module.size(), k31SampleLayout.header_bytes);
  const bool text = std::find(module.begin(), head_end, 0) == head_end;
  // A text file also has four printable bytes where the signature would be; the zero-byte test
  // keeps it from being reported as an unknown layout.
  if (!text && module.size() >= k31SampleLayout.header_bytes && Printable(module.data() + kSignatureAt, 4))
    return {ModuleVerdict::kUnknownLayout, "signature '" + Quoted(module.data() + kSignatureAt) + kUnreadLayout};
  return {ModuleVerdict::kNotAModule, "not a module (no known signature, and no 15-sample header)"};
}

// The cast relies on ModuleVerdict numbering 0 to 3 as LoadStatus does. A status beyond the word
// table is given by number in the reason.
ModuleCheck CheckLoad(const ModuleHeader& header, const Player& player) {
  if (const uint16_t status = player.LoadStatus(); status != kLoaded)
    return {static_cast<ModuleVerdict>(status),
            status < kLoadStatusWords.size() ? kLoadStatusWords[status]
                                             : "the player cannot load it (status " + std::to_string(status) + ")"};
  const SampleTable& loaded = player.State().Samples;
  std::string left_out;
  int count = 0;
  for (int i = 0; i < header.samples; ++i) {
    // Left out means the header gives the sample data but the player holds length 0. A sample
    // merely shortened passes here and is left to SamplesCutLine. Numbers count from 1: indices 2
    // and 8 give "samples 3, 9 did not fit in card memory".
    if (header.sample_bytes[i] <= kEmptySampleBytes || loaded.Length[i] != 0) continue;
    left_out += (count++ ? ", " : " ") + std::to_string(i + 1);
  }
  if (!count) return {};
  return {ModuleVerdict::kSamplesDidNotFit,
          (count == 1 ? "sample" : "samples") + left_out + " did not fit in card memory"};
}

// A file shorter than its layout's header gives the defaults: 15 samples, 4 channels, empty names
// and zero lengths. The 15-sample layout keeps the default channels, having no signature to name
// them.
ModuleHeader ReadModuleHeader(const std::vector<uint8_t>& module, ReplayMode mode) {
  ModuleHeader header;
  const bool has_31 = Has31Samples(module, mode);
  const ModuleLayout& layout = has_31 ? k31SampleLayout : k15SampleLayout;
  if (module.size() < layout.header_bytes) return header;
  header.samples = layout.samples;
  header.title = Field(module.data(), kTitleBytes);
  if (has_31) {
    header.signature.assign(module.begin() + kSignatureAt, module.begin() + kSignatureAt + 4);
    header.channels = MatchSignature(module.data() + kSignatureAt, mode)->channels;
  }
  for (int i = 0; i < layout.samples; ++i) {
    const uint8_t* sample = module.data() + kSampleHeadersAt + kSampleHeaderBytes * i;
    header.sample_names[i] = Field(sample, kSampleNameBytes);
    // The header counts 16-bit words, high byte first: 0x12 0x34 is 4660 words, 9320 bytes. The
    // doubled value can pass 65535, hence the 32-bit field.
    header.sample_bytes[i] = 2u * BigEndian16(sample + kSampleLengthAt);
  }
  return header;
}

// The active voices share the card's voice slots, so more of them means a lower rate. Dividing as
// double keeps the fraction of rates such as 19293.75 Hz.
double ModuleCardRateHz(const ModuleHeader& header) {
  return static_cast<double>(gf1::Card::kVoiceSlotsPerSecond) /
         CardVoicesFor(static_cast<uint16_t>(header.channels)).active;
}

std::string SamplesCutLine(const ModuleHeader& header, const PlayerState& loaded) {
  std::string line;
  for (int i = 0; i < kSampleCount; ++i) {
    // A kept length of 0 is no cut: the sample is empty or was left out, which CheckLoad reports.
    // Entries past a 15-sample header have length 0 there and are skipped too.
    const uint32_t kept = loaded.LongSamples.Length[i];
    if (kept == 0 || kept >= header.sample_bytes[i]) continue;
    line += (line.empty() ? "samples cut: " : ", ") + std::to_string(i + 1) + " to " + std::to_string(kept) + " bytes";
  }
  return line;
}

}  // namespace mireldan
