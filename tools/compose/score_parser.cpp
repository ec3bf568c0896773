// The score is line based. Directives:
//   title "TEXT"
//   sample NAME "HEADER NAME" KIND key=value ...      (numbered 1, 2, ... in order)
//   track NAME LENGTH                                 (then row lines)
//   track NAME = REF REF ...                          (joined; row lines after it override)
//   pattern NAME = REF REF REF REF                    (one per channel, "-" for silence)
//   order NAME ...                                    (appends song positions)
//   restart POSITION                                  (else the song starts again from the top)
// A row line is "ROW NOTE SAMPLE EFFECT", ROW being "12", "12-15" or "12-30/2"
// (every second row); NOTE "C-1".."B-3" or "---", SAMPLE a sample's name or
// "..", EFFECT three hex digits or "...". A REF is a track's name, optionally
// transposed by semitones: "bass+3", "bass-9". "#" starts a comment.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <sstream>

#include "tools/compose/periods.h"
#include "tools/compose/score.h"

namespace mireldan::compose {
namespace {

// Holds the note as an index and not as a period, so that Reference can transpose by adding
// semitones; PatternLine looks up the period at the end.
struct TrackCell {
  int note = -1;  // 0..35, or -1 for no note
  uint8_t sample = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

using Track = std::vector<TrackCell>;

struct Line {
  int number = 0;
  std::vector<std::string> tokens;
};

// Splits a line into tokens; quoted text is one token (without its quotes).
Line Tokenise(const std::string& text, int number) {
  Line line{number, {}};
  size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
    } else if (text[i] == '#') {
      break;
    } else if (text[i] == '"') {
      // Quotes have no escapes: the text ends at the next quote, and a '#' before it is ordinary
      // text.
      const size_t end = text.find('"', i + 1);
      if (end == std::string::npos) throw ScoreError(number, "unterminated quote");
      line.tokens.push_back(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      // An unquoted token runs to the next white space, so a '#' inside it does not start a
      // comment: "C#1" stays whole.
      size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
      line.tokens.push_back(text.substr(i, end - i));
      i = end;
    }
  }
  return line;
}

// Accepts a string just when all of it is a number. An empty string, trailing characters or a
// value too large for an int give nullopt.
std::optional<int> ToInt(const std::string& s, int base = 10) {
  int value = 0;
  const char* end = s.data() + s.size();
  const char* begin = s.data();
  // std::from_chars takes a minus sign but no plus, so the plus of "+3" is stepped over here.
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value, base);
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return value;
}

// Names hold no '+' or '-', which lets Reference split "bass-9" at the sign and keeps "-" free to
// mean silence.
bool IsName(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Reads the score in one pass, so a sample, track or pattern has to be defined above the line that
// uses it. An object serves for one Run, which moves the score out at the end.
class Parser {
 public:
  Score Run(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
      // Counts from 1 and includes blank and comment lines, so messages match the text and 0 stays
      // free to mean no line.
      const Line line = Tokenise(raw, ++number);
      if (!line.tokens.empty()) Handle(line);
    }
    Finish();
    // score_ is a member, so without std::move it would be copied.
    return std::move(score_);
  }

 private:
  void Handle(const Line& line) {
    const std::string& word = line.tokens[0];
    if (std::isdigit(static_cast<unsigned char>(word[0]))) return RowLine(line);
    // A directive closes the open track, so rows cannot follow, say, a pattern line. TrackLine
    // opens its own track again.
    open_track_.clear();
    if (word == "title") return Title(line);
    if (word == "sample") return Sample(line);
    if (word == "track") return TrackLine(line);
    if (word == "pattern") return PatternLine(line);
    if (word == "order") return OrderLine(line);
    if (word == "restart") return Restart(line);
    throw ScoreError(line.number, "unknown directive '" + word + "'");
  }

  void Title(const Line& line) {
    Expect(line, 2);
    // The module's title field has 20 bytes, and PutText would cut a longer title without a word.
    if (line.tokens[1].size() > 20) throw ScoreError(line.number, "the title has more than 20 characters");
    score_.title = line.tokens[1];
  }

  void Sample(const Line& line) {
    if (line.tokens.size() < 4) throw ScoreError(line.number, "sample needs NAME \"HEADER NAME\" KIND");
    SampleRecipe recipe;
    recipe.name = line.tokens[1];
    recipe.header_name = line.tokens[2];
    recipe.kind = line.tokens[3];
    recipe.line = line.number;
    if (!IsName(recipe.name)) throw ScoreError(line.number, "bad sample name '" + recipe.name + "'");
    if (sample_numbers_.contains(recipe.name)) throw ScoreError(line.number, "sample '" + recipe.name + "' twice");
    if (recipe.header_name.size() > 22) throw ScoreError(line.number, "the header name has more than 22 characters");
    // Checked before the push, so sample numbers stay within 1..31.
    if (score_.samples.size() == kSampleSlots) throw ScoreError(line.number, "more than 31 samples");
    for (size_t i = 4; i < line.tokens.size(); ++i) {
      const std::string& pair = line.tokens[i];
      const size_t eq = pair.find('=');
      // A token without '=' and one whose value is no integer both end as nullopt and share one
      // message.
      const auto value = eq == std::string::npos ? std::nullopt : ToInt(pair.substr(eq + 1));
      if (!value) throw ScoreError(line.number, "expected key=integer, got '" + pair + "'");
      const std::string key = pair.substr(0, eq);
      // volume and finetune have fields of their own because they go into the sample header. Other
      // keys go to params, where emplace fails if the key is already there.
      if (key == "volume") {
        if (*value < 0 || *value > 64) throw ScoreError(line.number, "volume is 0..64");
        recipe.volume = *value;
      } else if (key == "finetune") {
        if (*value < -8 || *value > 7) throw ScoreError(line.number, "finetune is -8..7");
        recipe.finetune = *value;
      } else if (!recipe.params.emplace(key, *value).second) {
        throw ScoreError(line.number, "'" + key + "' twice");
      }
    }
    score_.samples.push_back(recipe);
    // Taken after the push, so the first sample is number 1 and 0 can mean that a cell names none.
    sample_numbers_[recipe.name] = static_cast<uint8_t>(score_.samples.size());
  }

  void TrackLine(const Line& line) {
    if (line.tokens.size() < 3) throw ScoreError(line.number, "track needs NAME LENGTH or NAME = REF ...");
    const std::string& name = line.tokens[1];
    if (!IsName(name)) throw ScoreError(line.number, "bad track name '" + name + "'");
    if (tracks_.contains(name)) throw ScoreError(line.number, "track '" + name + "' twice");
    Track track;
    if (line.tokens[2] == "=") {
      if (line.tokens.size() < 4) throw ScoreError(line.number, "track " + name + " = needs at least one track");
      for (size_t i = 3; i < line.tokens.size(); ++i) {
        // Reference returns a transposed copy, so the joined track is independent of its parts.
        // Lengths add up: two tracks of 32 rows make one of 64.
        const Track part = Reference(line, line.tokens[i]);
        track.insert(track.end(), part.begin(), part.end());
      }
    } else {
      Expect(line, 3);
      const auto length = ToInt(line.tokens[2]);
      if (!length || *length < 1) throw ScoreError(line.number, "bad track length '" + line.tokens[2] + "'");
      // The new rows are blank cells until row lines fill them.
      track.resize(*length);
    }
    // Stands after both forms so that a joined track is held to the same limit. PatternLine relies
    // on it when it indexes a pattern's 64 rows.
    if (track.size() > kRowsPerPattern) throw ScoreError(line.number, "track " + name + " is longer than 64 rows");
    tracks_[name] = track;
    // Set for the joined form too, which is what lets row lines override parts of it.
    open_track_ = name;
  }

  void PatternLine(const Line& line) {
    if (line.tokens.size() != 3 + kChannels || line.tokens[2] != "=")
      throw ScoreError(line.number, "pattern needs NAME = and four tracks");
    const std::string& name = line.tokens[1];
    if (!IsName(name)) throw ScoreError(line.number, "bad pattern name '" + name + "'");
    if (pattern_numbers_.contains(name)) throw ScoreError(line.number, "pattern '" + name + "' twice");
    // Starts silent, so a "-" channel and the rows after the end of a short track need no further
    // work.
    Pattern pattern{};
    for (int channel = 0; channel < kChannels; ++channel) {
      const std::string& ref = line.tokens[3 + channel];
      if (ref == "-") continue;
      const Track track = Reference(line, ref);
      for (size_t row = 0; row < track.size(); ++row) {
        const TrackCell& t = track[row];
        // Note 12 (C-2) becomes period 428, and -1 becomes 0, no note. The cells are copied here,
        // and the track can no longer change, as this directive has closed it.
        pattern[row][channel] = Cell{t.note < 0 ? uint16_t{0} : kNotePeriods[t.note], t.sample, t.effect, t.parameter};
      }
    }
    // Taken before the push, so the number is the pattern's index.
    pattern_numbers_[name] = static_cast<int>(score_.patterns.size());
    // Kept in step with score_.patterns, so Finish can name the line of a pattern that is not
    // played.
    pattern_lines_.push_back(line.number);
    score_.patterns.push_back(pattern);
  }

  void OrderLine(const Line& line) {
    for (size_t i = 1; i < line.tokens.size(); ++i) {
      const auto it = pattern_numbers_.find(line.tokens[i]);
      if (it == pattern_numbers_.end()) throw ScoreError(line.number, "no pattern '" + line.tokens[i] + "'");
      if (score_.order.size() == kOrderSlots) throw ScoreError(line.number, "more than 128 song positions");
      // The number fits a byte in a module that gets written, since WriteModule refuses more than
      // 64 patterns.
      score_.order.push_back(static_cast<uint8_t>(it->second));
    }
  }

  void Restart(const Line& line) {
    Expect(line, 2);
    const auto position = ToInt(line.tokens[1]);
    if (!position || *position < 0) throw ScoreError(line.number, "bad restart position");
    // The upper limit waits for Finish, because later order lines may still add positions.
    restart_ = *position;
    restart_line_ = line.number;
  }

  void RowLine(const Line& line) {
    if (open_track_.empty()) throw ScoreError(line.number, "a row line belongs under a track");
    Expect(line, 4);
    // A reference into the map, so the cells written below change the stored track.
    Track& track = tracks_[open_track_];
    const auto [first, last, step] = Rows(line, static_cast<int>(track.size()));
    const TrackCell cell = ParseCell(line);
    // Row lines apply in the order they stand, so a later one replaces what an earlier one set:
    // "0-15" and then "8" leaves row 8 with the second cell.
    for (int row = first; row <= last; row += step) track[row] = cell;
  }

  struct RowRange {
    int first, last, step;
  };

  static RowRange Rows(const Line& line, int length) {
    const std::string& range = line.tokens[0];
    const size_t dash = range.find('-');
    const size_t slash = range.find('/');
    // npos is the largest size_t, so min picks whichever mark is present, and with neither the
    // whole token is taken. RowLine tokens begin with a digit, so the first row cannot be
    // negative.
    const auto first = ToInt(range.substr(0, std::min(dash, slash)));
    auto last = first;
    std::optional<int> step = 1;
    // For "12-30/2" the dash is at 2 and the slash at 5, so the last row is the 5 - 2 - 1 = 2
    // characters from 3 on: "30". The rows are then 12, 14 and so on to 30.
    if (dash != std::string::npos)
      last = ToInt(range.substr(dash + 1, slash == std::string::npos ? slash : slash - dash - 1));
    if (slash != std::string::npos) step = ToInt(range.substr(slash + 1));
    // A step needs a range, so "12/2" is refused, as is a range that runs backwards. A step below
    // 1 would keep RowLine's loop from ending.
    if (!first || !last || !step || *step < 1 || *first > *last ||
        (slash != std::string::npos && dash == std::string::npos))
      throw ScoreError(line.number, "bad rows '" + range + "'");
    // Checking the last row is enough, since the first is not greater.
    if (*last >= length)
      throw ScoreError(line.number, "row " + std::to_string(*last) + " is past the track's " + std::to_string(length));
    return {*first, *last, *step};
  }

  TrackCell ParseCell(const Line& line) const {
    TrackCell cell;
    const std::string& note = line.tokens[1];
    if (note != "---") {
      cell.note = NoteIndex(note);
      if (cell.note < 0) throw ScoreError(line.number, "bad note '" + note + "' (C-1 to B-3)");
    }
    const std::string& sample = line.tokens[2];
    if (sample != "..") {
      const auto it = sample_numbers_.find(sample);
      if (it == sample_numbers_.end()) throw ScoreError(line.number, "no sample '" + sample + "'");
      cell.sample = it->second;
    }
    const std::string& effect = line.tokens[3];
    if (effect != "...") {
      // "C40" is read as 0xC40, which splits into effect 0xC and parameter 0x40.
      const auto value = effect.size() == 3 ? ToInt(effect, 16) : std::nullopt;
      if (!value) throw ScoreError(line.number, "bad effect '" + effect + "' (three hex digits)");
      cell.effect = static_cast<uint8_t>(*value >> 8);
      cell.parameter = static_cast<uint8_t>(*value & 0xFF);
    }
    return cell;
  }

  // "name", "name+N" or "name-N": a defined track, its notes moved by N semitones.
  Track Reference(const Line& line, const std::string& ref) const {
    const size_t sign = ref.find_first_of("+-");
    const std::string name = ref.substr(0, sign);
    // The sign stays in the substring, so "bass-9" gives -9. Without a sign the shift is 0, and a
    // bare "bass+" is refused because no digits follow.
    const auto shift = sign == std::string::npos ? std::optional<int>(0) : ToInt(ref.substr(sign));
    const auto it = tracks_.find(name);
    if (!shift || it == tracks_.end()) throw ScoreError(line.number, "no track '" + ref + "'");
    // Works on a copy, so one track can be used at several pitches.
    Track track = it->second;
    for (TrackCell& cell : track) {
      // A cell without a note has to stay at -1; adding 3 would turn it into note 2.
      if (cell.note < 0) continue;
      cell.note += *shift;
      if (cell.note < 0 || cell.note >= kNotes) throw ScoreError(line.number, ref + " moves a note out of C-1..B-3");
    }
    return track;
  }

  // Holds the checks that need the whole score: that there is an order, that each pattern occurs
  // in it, and that the restart position lies inside it.
  void Finish() {
    if (score_.order.empty()) throw ScoreError(0, "no order");
    for (size_t p = 0; p < score_.patterns.size(); ++p)
      if (std::find(score_.order.begin(), score_.order.end(), p) == score_.order.end())
        throw ScoreError(pattern_lines_[p], "the pattern is never played");
    // Line numbers start at 1, so 0 means there was no restart line and score_.restart keeps
    // kNoRestart.
    if (restart_line_ == 0) return;
    if (restart_ >= static_cast<int>(score_.order.size()))
      throw ScoreError(restart_line_, "the restart position is past the order");
    // The order has at most 128 positions, so the value is at most 127.
    score_.restart = static_cast<uint8_t>(restart_);
  }

  // count includes the directive itself, which is why the message says one less.
  static void Expect(const Line& line, size_t count) {
    if (line.tokens.size() != count)
      throw ScoreError(line.number, "'" + line.tokens[0] + "' takes " + std::to_string(count - 1) + " values");
  }

  Score score_;
  std::map<std::string, uint8_t> sample_numbers_;
  std::map<std::string, Track> tracks_;
  std::map<std::string, int> pattern_numbers_;
  std::vector<int> pattern_lines_;
  // Empty when no track takes row lines; IsName refuses empty names, so the two cannot be
  // confused.
  std::string open_track_;
  int restart_ = 0;
  int restart_line_ = 0;
};

}  // namespace

Score ParseScore(const std::string& text) { return Parser().Run(text); }

}  // namespace mireldan::compose
