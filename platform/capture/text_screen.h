#pragma once
// The 80 x 25 text screen as a grid of characters with a cursor, standing in
// for the console where no terminal shows it. The keyboard is scripted.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"

namespace mireldan {

class TextScreen final : public Console {
 public:
  static constexpr int kColumns = 80, kRows = 25;

  void NewLine() override;
  void Write(const char* text, std::size_t length) override;
  bool KeyWaiting() override;

  // The key is waiting from the given poll of KeyWaiting on (1: the first
  // poll sees it, 0: waiting before the program starts); never by default.
  void KeyFromPoll(uint32_t poll) { key_poll_ = poll; }
  uint32_t Polls() const { return polls_; }

  // The BIOS text mode set: blank screen, cursor home.
  void Clear();
  // Writes as the terminal would show them: a prompt, a typed command.
  void Type(const std::string& text) { Write(text.data(), text.size()); }

  std::string Row(int row) const;  // trailing blanks removed
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }
  uint32_t NewLines() const { return new_lines_; }
  const std::array<std::array<char, kColumns>, kRows>& Cells() const { return cells_; }

 private:
  void ScrollUp();

  std::array<std::array<char, kColumns>, kRows> cells_ = Blank();
  int cursor_row_ = 0, cursor_column_ = 0;
  uint32_t new_lines_ = 0;
  uint32_t polls_ = 0;
  uint32_t key_poll_ = UINT32_MAX;

  static std::array<std::array<char, kColumns>, kRows> Blank();
};

}  // namespace mireldan
