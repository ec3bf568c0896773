#include "platform/host/sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string_view>

namespace mireldan {
namespace {

// The picture's shape on the CRT: 320 x 200 pixels fill a 4:3 tube.
constexpr int kAspectWidth = 4, kAspectHeight = 3;
constexpr int kInitialScale = 3;  // 960 x 720
constexpr int kLongestWaitMs = 50;

// Keys that put nothing into the PC's keyboard buffer.
constexpr std::array kShiftKeys = {SDL_SCANCODE_LCTRL,        SDL_SCANCODE_LSHIFT,    SDL_SCANCODE_LALT,
                                   SDL_SCANCODE_LGUI,         SDL_SCANCODE_RCTRL,     SDL_SCANCODE_RSHIFT,
                                   SDL_SCANCODE_RALT,         SDL_SCANCODE_RGUI,      SDL_SCANCODE_CAPSLOCK,
                                   SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK};

// An X window destroyed from outside (not closed through the window manager)
// makes every later request on it fail, and Xlib's own handler ends the
// program on the first failure. A failure that names the window, or any once
// it is gone, is passed over; its DestroyNotify counts as closing it. The
// handler is in place before SDL starts, so that SDL's own hands failures on
// to it, and stays until SDL has closed its connections, the failures still
// waiting there included.
std::atomic<unsigned long> x_window{0};
std::atomic<bool> x_window_gone{false};
XErrorHandler earlier_handler = nullptr;
int PassOver(::Display* display, XErrorEvent* error) {
  if ((x_window != 0 && error->resourceid == x_window) || x_window_gone || !earlier_handler) return 0;
  return earlier_handler(display, error);
}

void WatchXWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  x_window = info.info.x11.window;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool DestroysXWindow(const SDL_Event& event) {
  if (event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window == x_window;
}

// The libraries under SDL (a display protocol's, a GL stack's) print their own
// notes on stderr while SDL tries them; SDL's reason is the one that counts.
// Only the window's thread runs while this stands: the show has not begun, or
// writes to stdout alone.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDERR_FILENO), close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// F11, or Alt and Enter: fullscreen on and off, not a key for the show.
bool FullscreenKey(const SDL_Keysym& key) {
  return key.scancode == SDL_SCANCODE_F11 ||
         ((key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) && (key.mod & KMOD_ALT));
}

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

void Present(SDL_Renderer* renderer, SDL_Texture* texture, const SdlWindow::Picture& picture) {
  std::array<uint32_t, 256> colours;
  for (std::size_t n = 0; n < colours.size(); ++n) {
    const DacEntry& entry = picture.dac[n];
    colours[n] = 0xFF000000u | Expand(entry.red) << 16 | Expand(entry.green) << 8 | Expand(entry.blue);
  }
  void* pixels;
  int pitch;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < SdlWindow::kHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    const uint8_t* source = picture.memory.data() + y * SdlWindow::kWidth;
    for (int x = 0; x < SdlWindow::kWidth; ++x) row[x] = colours[source[x]];
  }
  SDL_UnlockTexture(texture);

  int width, height;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  const SDL_Rect rect = PictureRect(width, height);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, &rect);
  SDL_RenderPresent(renderer);
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(TerminalConsole& console, std::string& error) {
  std::unique_ptr<SdlWindow> window(new SdlWindow(console));
  window->thread_ = std::thread(&SdlWindow::Run, window.get(), std::ref(error));
  std::unique_lock lock(window->mutex_);
  window->changed_.wait(lock, [&] { return window->opened_; });
  if (window->quit_) {
    lock.unlock();
    window->thread_.join();
    return nullptr;
  }
  return window;
}

SdlWindow::~SdlWindow() {
  if (!thread_.joinable()) return;  // the window never opened
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
    Wake();
  }
  thread_.join();
}

// Under the lock, so the thread cannot have shut SDL down meanwhile.
void SdlWindow::Wake() {
  SDL_Event event{};
  event.type = wake_event_;
  SDL_PushEvent(&event);
}

void SdlWindow::ModeSet(VideoMode mode, Picoseconds /*when*/) {
  std::unique_lock lock(mutex_);
  want_shown_ = mode == VideoMode::kEffect;
  if (want_shown_) {
    // The mode set cleared display memory: black until the first retrace.
    picture_ = {};
    fresh_ = true;
    Wake();
    return;
  }
  Wake();
  changed_.wait(lock, [&] { return !shown_; });
  lock.unlock();
  console_.Clear();
}

void SdlWindow::Retrace(const VgaFrame& frame) {
  const std::lock_guard lock(mutex_);
  if (!want_shown_ || frame.mode != VideoMode::kEffect) return;
  std::copy_n(frame.memory, picture_.memory.size(), picture_.memory.begin());
  picture_.dac = *frame.dac;
  fresh_ = true;
  Wake();
}

void SdlWindow::Run(std::string& error) {
  // Ctrl-C in the terminal ends the program; it is not a closed window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Pacing is the show's clock's job, and pixels stay sharp.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, VisibleVideoDrivers().c_str());
  SDL_Window* window = nullptr;
  earlier_handler = XSetErrorHandler(&PassOver);
  {
    const QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
      window = SDL_CreateWindow("mireldan", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * kInitialScale,
                                kWidth * kInitialScale * kAspectHeight / kAspectWidth,
                                SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  }
  {
    const std::lock_guard lock(mutex_);
    if (window) {
      wake_event_ = SDL_RegisterEvents(1);
    } else {
      error = SDL_GetError();
      quit_ = true;
    }
    opened_ = true;
  }
  changed_.notify_all();
  if (!window) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    XSetErrorHandler(earlier_handler);
    return;
  }

  // The slow part (a GL stack, perhaps) runs while the show scrolls away.
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  {
    const QuietStderr quiet;
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer)
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  }
  // Only now: a GL renderer makes the X window anew.
  WatchXWindow(window);
  // Without a renderer the window stays closed and the show goes on unseen.
  bool closed = texture == nullptr;
  bool shown = false;
  const auto picture = std::make_unique<Picture>();
  for (;;) {
    bool redraw = false;
    SDL_Event event;
    // A timeout as well as the wake events: SDL wakes this thread through the
    // window, and one destroyed from outside wakes nothing.
    for (bool got = SDL_WaitEventTimeout(&event, kLongestWaitMs); got; got = SDL_PollEvent(&event)) {
      if (event.type == SDL_KEYDOWN && FullscreenKey(event.key.keysym)) {
        if (!event.key.repeat) {
          const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
          SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
          redraw = true;
        }
      } else if (event.type == SDL_KEYDOWN) {
        const SDL_Scancode key = event.key.keysym.scancode;
        if (std::find(kShiftKeys.begin(), kShiftKeys.end(), key) == kShiftKeys.end()) console_.WindowKey();
      } else if (event.type == SDL_SYSWMEVENT) {
        if (DestroysXWindow(event)) x_window_gone = true;
      } else if (event.type == SDL_QUIT ||
                 (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        // Closed is closed: nothing more is shown.
        closed_ = true;
        console_.WindowKey();
        closed = true;
      } else if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                                   event.window.event == SDL_WINDOWEVENT_EXPOSED)) {
        redraw = true;
      }
    }
    if (x_window_gone && !closed) {
      closed_ = true;
      console_.WindowKey();
      closed = true;
    }
    bool want;
    {
      const std::lock_guard lock(mutex_);
      if (quit_) break;
      want = want_shown_ && !closed;
      if (fresh_) {
        *picture = picture_;
        fresh_ = false;
        redraw = true;
      }
    }
    if (want != shown) {
      shown = want;
      // A destroyed window is neither shown nor hidden: SDL would wait for
      // its unmapping for ever.
      if (!x_window_gone) (shown ? SDL_ShowWindow : SDL_HideWindow)(window);
      {
        const std::lock_guard lock(mutex_);
        shown_ = shown;
      }
      changed_.notify_all();
    }
    if (shown && redraw) Present(renderer, texture, *picture);
  }
  const QuietStderr quiet;
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  XSetErrorHandler(earlier_handler);
}

}  // namespace mireldan
