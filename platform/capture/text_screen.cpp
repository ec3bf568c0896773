/*
 * Keeps the character grid, its cursor and a count of key polls. Write and NewLine leave the
 * cursor inside the grid by wrapping or scrolling at once.
 */
#include "platform/capture/text_screen.h"

namespace mireldan {

std::array<std::array<char, TextScreen::kColumns>, TextScreen::kRows> TextScreen::Blank() {
  std::array<std::array<char, kColumns>, kRows> cells;
  for (auto& row : cells) row.fill(' ');
  return cells;
}

void TextScreen::ScrollUp() {
  for (int row = 1; row < kRows; ++row) cells_[row - 1] = cells_[row];
  cells_[kRows - 1].fill(' ');
}

void TextScreen::NewLine() {
  ++new_lines_;
  cursor_column_ = 0;
  if (cursor_row_ == kRows - 1)
    ScrollUp();
  else
    ++cursor_row_;
}

void TextScreen::Write(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // Every byte is stored as a character; control codes move nothing.
    cells_[cursor_row_][cursor_column_] = text[i];
    // The BIOS teletype wraps at the right edge.
    if (++cursor_column_ == kColumns) {
      NewLine();
      // A wrap is not a line the program asked for, so it is taken off the count again.
      --new_lines_;
    }
  }
}

bool TextScreen::KeyWaiting() { return ++polls_ >= key_poll_; }

void TextScreen::Clear() {
  cells_ = Blank();
  cursor_row_ = cursor_column_ = 0;
}

std::string TextScreen::Row(int row) const {
  std::string text(cells_[row].begin(), cells_[row].end());
  // For a blank row the search gives npos, and npos + 1 is 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace mireldan
