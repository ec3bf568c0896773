#pragma once
// The text screen and the keyboard as the intro sees them.
#include <cstddef>

namespace mireldan {

class Console {
 public:
  // Cursor to column 0 of the next line; on the bottom line the screen scrolls.
  virtual void NewLine() = 0;
  // Exactly these characters at the cursor, which ends up behind them.
  virtual void Write(const char* text, std::size_t length) = 0;
  // A keystroke is waiting; it stays in the keyboard buffer.
  virtual bool KeyWaiting() = 0;

 protected:
  ~Console() = default;
};

}  // namespace mireldan
