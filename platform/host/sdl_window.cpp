#include "platform/host/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace mireldan {
namespace {

constexpr int kWidth = 320, kHeight = 200;
// The picture's shape on the CRT: 320 x 200 pixels fill a 4:3 tube.
constexpr int kAspectWidth = 4, kAspectHeight = 3;
constexpr int kInitialScale = 3;  // 960 x 720

// Keys that put nothing into the PC's keyboard buffer.
constexpr std::array kShiftKeys = {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LALT,
                                   SDL_SCANCODE_LGUI,  SDL_SCANCODE_RCTRL,  SDL_SCANCODE_RSHIFT,
                                   SDL_SCANCODE_RALT,  SDL_SCANCODE_RGUI,   SDL_SCANCODE_CAPSLOCK,
                                   SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK};

// 6-bit DAC levels to 8 bits, 63 to 255.
constexpr uint32_t Expand(uint8_t level) { return uint32_t(level << 2 | level >> 4); }

// SDL falls back on drivers that draw where nobody sees it; without a screen
// the show belongs to the capture program. SDL_VIDEODRIVER still picks any.
std::string VisibleVideoDrivers() {
  constexpr std::array<std::string_view, 2> kUnseen = {"offscreen", "dummy"};
  std::string drivers;
  for (int n = 0; n < SDL_GetNumVideoDrivers(); ++n) {
    const std::string_view name = SDL_GetVideoDriver(n);
    if (std::find(kUnseen.begin(), kUnseen.end(), name) != kUnseen.end()) continue;
    if (!drivers.empty()) drivers += ',';
    drivers += name;
  }
  return drivers;
}

// The largest 4:3 rectangle in the output, centred.
SDL_Rect PictureRect(int width, int height) {
  SDL_Rect rect;
  if (width * kAspectHeight > height * kAspectWidth) {
    rect.h = height;
    rect.w = height * kAspectWidth / kAspectHeight;
  } else {
    rect.w = width;
    rect.h = width * kAspectHeight / kAspectWidth;
  }
  rect.x = (width - rect.w) / 2;
  rect.y = (height - rect.h) / 2;
  return rect;
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(TerminalConsole& console, std::string& error) {
  // Ctrl-C in the terminal ends the program; it is not a closed window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Pacing is the clock's job, and pixels stay sharp.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, VisibleVideoDrivers().c_str());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_Window* window = SDL_CreateWindow("mireldan", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kWidth * kInitialScale, kWidth * kInitialScale * kAspectHeight / kAspectWidth,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
               : nullptr;
  if (!texture) {
    error = SDL_GetError();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return std::unique_ptr<SdlWindow>(new SdlWindow(console, window, renderer, texture));
}

SdlWindow::SdlWindow(TerminalConsole& console, SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture)
    : console_(console), window_(window), renderer_(renderer), texture_(texture) {}

SdlWindow::~SdlWindow() {
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

void SdlWindow::ModeSet(VideoMode mode, Picoseconds /*when*/) {
  if (mode == VideoMode::kEffect) {
    SDL_ShowWindow(window_);
    shown_ = true;
    // The mode set cleared display memory: black until the first retrace.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  } else {
    Close();
    console_.Clear();
  }
}

void SdlWindow::Retrace(const VgaFrame& frame) {
  PumpEvents();
  if (shown_ && frame.mode == VideoMode::kEffect) Present(frame.memory, *frame.dac);
}

void SdlWindow::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_KEYDOWN) {
      const SDL_Scancode key = event.key.keysym.scancode;
      if (std::find(kShiftKeys.begin(), kShiftKeys.end(), key) == kShiftKeys.end()) console_.WindowKey();
    } else if (event.type == SDL_QUIT ||
               (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      // Closed is closed: the rest of the show goes on unseen.
      console_.WindowKey();
      Close();
    }
  }
}

void SdlWindow::Close() {
  if (!shown_) return;
  SDL_HideWindow(window_);
  shown_ = false;
}

void SdlWindow::Present(const uint8_t* memory, const DacColours& dac) {
  std::array<uint32_t, 256> colours;
  for (std::size_t n = 0; n < colours.size(); ++n)
    colours[n] = 0xFF000000u | Expand(dac[n].red) << 16 | Expand(dac[n].green) << 8 | Expand(dac[n].blue);

  void* pixels;
  int pitch;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    const uint8_t* source = memory + y * kWidth;
    for (int x = 0; x < kWidth; ++x) row[x] = colours[source[x]];
  }
  SDL_UnlockTexture(texture_);

  int width, height;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const SDL_Rect picture = PictureRect(width, height);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &picture);
  SDL_RenderPresent(renderer_);
}

}  // namespace mireldan
