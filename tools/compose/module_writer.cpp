/*
 * Turns a score and its sample data into the bytes of a module file. ComposeModule parses the
 * text, synthesises one sample per recipe in score order, and passes both to WriteModule, which
 * appends title, 31 sample headers, order table, tag, patterns and sample data to one vector. The
 * fields have fixed sizes and no offsets are stored, so the order of the appends is the format.
 */
#include "tools/compose/module_writer.h"

#include <string>

namespace mireldan::compose {
namespace {

// Writes exactly size bytes: shorter text is padded with zeros, longer text is cut, and text of
// full length gets no terminator.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Module files are big-endian.
void PutWord(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Appends 30 bytes: 22 + 2 + 1 + 1 + 2 + 2. Length and loop are counted in words of two bytes,
// hence the halving.
void PutSampleHeader(std::vector<uint8_t>& out, const SampleRecipe& recipe, const SampleData& sample) {
  PutText(out, recipe.header_name, 22);
  PutWord(out, static_cast<uint32_t>(sample.data.size() / 2));
  // Keeps the low four bits as two's complement: -1 becomes 0xF and -8 becomes 0x8.
  out.push_back(static_cast<uint8_t>(recipe.finetune & 0x0F));
  out.push_back(static_cast<uint8_t>(recipe.volume));
  // A sample that plays once has the customary loop of one word at its start.
  PutWord(out, sample.loop_length ? sample.loop_start / 2 : 0);
  PutWord(out, sample.loop_length ? sample.loop_length / 2 : 1);
}

// Splits the sample number around the 12-bit period. Sample 17 (0x11), period 428 (0x1AC) and
// effect 0xC give 0x11, 0xAC, 0x1C, then the parameter. The effect has to fit four bits or it
// would spill into the sample number.
void PutCell(std::vector<uint8_t>& out, const Cell& cell) {
  out.push_back(static_cast<uint8_t>((cell.sample & 0xF0) | (cell.period >> 8)));
  out.push_back(static_cast<uint8_t>(cell.period));
  out.push_back(static_cast<uint8_t>((cell.sample << 4) | cell.effect));
  out.push_back(cell.parameter);
}

}  // namespace

std::vector<uint8_t> WriteModule(const Score& score, const std::vector<SampleData>& samples) {
  // Players read "M.K." pattern numbers above 63 as another format.
  if (score.patterns.size() > 64) throw ScoreError(0, "more than 64 patterns");
  std::vector<uint8_t> out;
  PutText(out, score.title, 20);
  for (int slot = 0; slot < kSampleSlots; ++slot) {
    if (slot < static_cast<int>(score.samples.size())) {
      PutSampleHeader(out, score.samples[slot], samples[slot]);
    } else {
      // An unused slot still takes its full 30 bytes, or what follows would move.
      PutText(out, "", 22);
      PutWord(out, 0);
      out.insert(out.end(), {0, 0});
      PutWord(out, 0);
      PutWord(out, 1);
    }
  }
  out.push_back(static_cast<uint8_t>(score.order.size()));
  out.push_back(score.restart);
  for (int position = 0; position < kOrderSlots; ++position)
    out.push_back(position < static_cast<int>(score.order.size()) ? score.order[position] : 0);
  PutText(out, "M.K.", 4);
  // Each pattern takes 64 * 4 * 4 = 1024 bytes, row by row.
  for (const Pattern& pattern : score.patterns)
    for (const auto& row : pattern)
      for (const Cell& cell : row) PutCell(out, cell);
  // Data follows in slot order, matching the lengths in the headers.
  for (const SampleData& sample : samples)
    for (const int8_t point : sample.data) out.push_back(static_cast<uint8_t>(point));
  return out;
}

std::vector<uint8_t> ComposeModule(const std::string& score_text) {
  const Score score = ParseScore(score_text);
  std::vector<SampleData> samples;
  for (const SampleRecipe& recipe : score.samples) samples.push_back(Synthesise(recipe));
  return WriteModule(score, samples);
}

}  // namespace mireldan::compose
