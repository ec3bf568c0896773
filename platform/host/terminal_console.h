#pragma once
// The terminal as the text screen and stdin as the keyboard. While the show
// runs the terminal neither echoes nor waits for a whole line, so a key is
// seen as it is typed; it is never read, so it stays for the shell.
#include <atomic>
#include <cstddef>

#include "platform/console.h"

namespace mireldan {

class TerminalConsole final : public Console {
 public:
  // Only looks at stdin and stdout; the terminal is left as it is.
  TerminalConsole();
  ~TerminalConsole();
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Keys without echo or line editing from now until destruction, exit or a
  // fatal signal, each of which gives the terminal its settings back. Not on
  // a terminal, or from a background job, nothing changes.
  void TakeTerminal();

  void NewLine() override;
  void Write(const char* text, std::size_t length) override;
  bool KeyWaiting() override;

  // The BIOS text mode set: a cleared screen, the cursor top left.
  void Clear();
  // A key pressed in the window, or the window closed; from the window's thread.
  void WindowKey() { window_key_ = true; }

 private:
  bool stdin_terminal_;
  bool stdout_terminal_;
  const char* line_feed_;
  bool taken_ = false;
  std::atomic<bool> window_key_ = false;
};

}  // namespace mireldan
