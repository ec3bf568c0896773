#include "engine/module_check.h"

#include <algorithm>

#include "player/signatures.h"

namespace mireldan {
namespace {

constexpr size_t k31SampleHeaderBytes = 1084;
constexpr size_t k15SampleHeaderBytes = 600;
constexpr size_t kSampleHeadersAt = 20;
constexpr size_t kSampleHeaderBytes = 30;
constexpr size_t kTitleBytes = 20;
constexpr size_t kNameBytes = 22;
constexpr uint8_t kMaxVolume = 64;

// The loader passes over samples of one or two words: they count as empty.
constexpr uint32_t kEmptySampleBytes = 4;

bool Has31Samples(const std::vector<uint8_t>& module) {
  return module.size() >= k31SampleHeaderBytes && MatchSignature(module.data() + kSignatureAt);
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

}  // namespace

ModuleCheck CheckModuleHeader(const std::vector<uint8_t>& module) {
  if (module.empty()) return {ModuleVerdict::kEmpty, "empty file"};
  if (Has31Samples(module)) return {ModuleVerdict::kModule, {}};
  if (module.size() < k15SampleHeaderBytes) return {ModuleVerdict::kTooShort, "too short for a module header"};
  const uint8_t song_length = module[470];
  const uint8_t* orders = module.data() + 472;
  bool fits =
      song_length >= 1 && song_length <= 128 && std::all_of(orders, orders + 128, [](uint8_t o) { return o < 128; });
  for (size_t i = 0; i < 15 && fits; ++i) fits = module[kSampleHeadersAt + kSampleHeaderBytes * i + 25] <= kMaxVolume;
  if (fits) return {ModuleVerdict::kModule, {}};
  // Text has no zero bytes; a module's headers are full of them.
  const bool text = std::find(module.begin(), module.begin() + std::min(module.size(), k31SampleHeaderBytes), 0) ==
                    module.begin() + std::min(module.size(), k31SampleHeaderBytes);
  if (!text && module.size() >= k31SampleHeaderBytes && Printable(module.data() + kSignatureAt, 4))
    return {ModuleVerdict::kUnknownLayout,
            "signature '" + std::string(module.begin() + kSignatureAt, module.begin() + kSignatureAt + 4) +
                "' names a layout this player does not read"};
  return {ModuleVerdict::kNotAModule, "not a module (no known signature, and no 15-sample header)"};
}

std::string RefusalReason(const std::vector<uint8_t>& module) { return CheckModuleHeader(module).reason; }

ModuleHeader ReadModuleHeader(const std::vector<uint8_t>& module) {
  ModuleHeader header;
  const bool has_31 = Has31Samples(module);
  const size_t header_bytes = has_31 ? k31SampleHeaderBytes : k15SampleHeaderBytes;
  if (module.size() < header_bytes) return header;
  header.title = Field(module.data(), kTitleBytes);
  if (has_31) header.signature.assign(module.begin() + kSignatureAt, module.begin() + kSignatureAt + 4);
  for (int i = 0; i < (has_31 ? 31 : 15); ++i) {
    const uint8_t* sample = module.data() + kSampleHeadersAt + kSampleHeaderBytes * i;
    header.sample_names[i] = Field(sample, kNameBytes);
    header.sample_bytes[i] = 2u * (sample[22] << 8 | sample[23]);
  }
  return header;
}

std::string SamplesCutLine(const ModuleHeader& header, const PlayerState& loaded) {
  std::string line;
  for (int i = 0; i < kSampleCount; ++i) {
    const uint32_t kept = loaded.LongSamples.Length[i];
    if (kept == 0 || kept >= header.sample_bytes[i]) continue;
    line += (line.empty() ? "samples cut: " : ", ") + std::to_string(i + 1) + " to " + std::to_string(kept) + " bytes";
  }
  return line;
}

std::vector<int> SamplesLeftOut(const ModuleHeader& header, const PlayerState& loaded) {
  std::vector<int> left_out;
  for (int i = 0; i < kSampleCount; ++i)
    if (header.sample_bytes[i] > kEmptySampleBytes && loaded.Samples.Length[i] == 0) left_out.push_back(i + 1);
  return left_out;
}

}  // namespace mireldan
