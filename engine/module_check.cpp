#include "engine/module_check.h"

#include <algorithm>
#include <cstring>

namespace mireldan {
namespace {

constexpr size_t kSignatureAt = 1080;
constexpr size_t k31SampleHeaderBytes = 1084;
constexpr size_t k15SampleHeaderBytes = 600;
constexpr size_t kSampleHeadersAt = 20;
constexpr size_t kSampleHeaderBytes = 30;
constexpr size_t kTitleBytes = 20;
constexpr size_t kNameBytes = 22;
constexpr uint8_t kMaxVolume = 64;

constexpr std::array<const char*, 5> kSignatures = {"M.K.", "FLT4", "6CHN", "8CHN", "OCTA"};

bool Has31Samples(const std::vector<uint8_t>& module) {
  if (module.size() < k31SampleHeaderBytes) return false;
  return std::any_of(kSignatures.begin(), kSignatures.end(), [&](const char* signature) {
    return std::memcmp(module.data() + kSignatureAt, signature, 4) == 0;
  });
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

std::string RefusalReason(const std::vector<uint8_t>& module) {
  if (module.empty()) return "empty file";
  if (Has31Samples(module)) return {};
  if (module.size() < k15SampleHeaderBytes) return "too short for a module header";
  const uint8_t song_length = module[470];
  const uint8_t* orders = module.data() + 472;
  bool fits =
      song_length >= 1 && song_length <= 128 && std::all_of(orders, orders + 128, [](uint8_t o) { return o < 128; });
  for (size_t i = 0; i < 15 && fits; ++i) fits = module[kSampleHeadersAt + kSampleHeaderBytes * i + 25] <= kMaxVolume;
  if (fits) return {};
  // Text has no zero bytes; a module's headers are full of them.
  const bool text = std::find(module.begin(), module.begin() + std::min(module.size(), k31SampleHeaderBytes), 0) ==
                    module.begin() + std::min(module.size(), k31SampleHeaderBytes);
  if (!text && module.size() >= k31SampleHeaderBytes && Printable(module.data() + kSignatureAt, 4))
    return "signature '" + std::string(module.begin() + kSignatureAt, module.begin() + kSignatureAt + 4) +
           "' names a layout this player does not read";
  return "not a module (no known signature, and no 15-sample header)";
}

ModuleHeader ReadModuleHeader(const std::vector<uint8_t>& module) {
  ModuleHeader header;
  const bool has_31 = Has31Samples(module);
  const size_t header_bytes = has_31 ? k31SampleHeaderBytes : k15SampleHeaderBytes;
  if (module.size() < header_bytes) return header;
  header.title = Field(module.data(), kTitleBytes);
  if (has_31) header.signature.assign(module.begin() + kSignatureAt, module.begin() + kSignatureAt + 4);
  for (int i = 0; i < (has_31 ? 31 : 15); ++i)
    header.sample_names[i] = Field(module.data() + kSampleHeadersAt + kSampleHeaderBytes * i, kNameBytes);
  return header;
}

}  // namespace mireldan
