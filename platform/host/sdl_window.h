#pragma once
// The effect mode in a window: each retrace shows the 320 x 200 picture with
// the DAC's colours, at the CRT's 4:3 (a pixel 1 wide and 1.2 high), as large
// as the window allows with black bars, and with sharp pixels. The window is
// made hidden at start, so a missing display is known before the show
// begins; it opens at the effect mode set and closes at the text mode set.
// A key pressed in it, or closing it, is a key on the console's keyboard.
#include <memory>
#include <string>

#include "platform/host/terminal_console.h"
#include "platform/vga/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace mireldan {

class SdlWindow final : public Screen {
 public:
  // Nullptr, with SDL's reason in `error`, when no window can be made.
  static std::unique_ptr<SdlWindow> Open(TerminalConsole& console, std::string& error);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  void ModeSet(VideoMode mode, Picoseconds when) override;
  void Retrace(const VgaFrame& frame) override;

 private:
  SdlWindow(TerminalConsole& console, SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture);
  void PumpEvents();
  void Close();
  void Present(const uint8_t* memory, const DacColours& dac);

  TerminalConsole& console_;
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_;
  bool shown_ = false;
};

}  // namespace mireldan
