#pragma once
// The effect mode in a window: each retrace shows the 320 x 200 picture with
// the DAC's colours, at the CRT's 4:3 (a pixel 1 wide and 1.2 high), as large
// as the window allows with black bars, and with sharp pixels. The window
// lives on a thread of its own, so that bringing up the renderer and
// presenting never hold up the show's clock: Open waits only until the
// window exists (hidden, so a missing display is known before the show
// begins), and a retrace only hands the picture over. The window opens at the
// effect mode set and closes at the text mode set. A key pressed in it, or
// closing it (or destroying it from outside), is a key on the console's
// keyboard (and, closed, it stays closed); F11 and Alt+Enter toggle
// fullscreen instead, the picture still 4:3 between bars.
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/terminal_console.h"
#include "platform/vga/vga.h"

namespace mireldan {

class SdlWindow final : public Screen {
 public:
  // Nullptr, with SDL's reason in `error`, when no window can be made.
  static std::unique_ptr<SdlWindow> Open(TerminalConsole& console, std::string& error);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Whether the window was closed (or destroyed from outside); from any thread.
  bool Closed() const { return closed_; }

  void ModeSet(VideoMode mode, Picoseconds when) override;
  void Retrace(const VgaFrame& frame) override;

  static constexpr int kWidth = 320, kHeight = 200;
  struct Picture {
    std::array<uint8_t, kWidth * kHeight> memory;
    DacColours dac;
  };

 private:
  explicit SdlWindow(TerminalConsole& console) : console_(console) {}
  void Run(std::string& error);
  void Wake();

  TerminalConsole& console_;
  std::thread thread_;
  uint32_t wake_event_ = 0;
  std::atomic<bool> closed_ = false;

  // Shared with the window's thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opened_ = false;      // the first answer from the thread: window or error
  bool want_shown_ = false;  // the effect mode is set
  bool shown_ = false;       // what the thread last made of want_shown_
  bool fresh_ = false;       // a picture not yet presented
  bool quit_ = false;
  Picture picture_{};
};

}  // namespace mireldan
