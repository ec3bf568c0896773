#pragma once
// A private X server (Xvfb) for window tests, and a connection to it that
// watches top-level windows come and go.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mireldan {

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

struct WindowChange {
  enum class Kind : uint8_t { kMapped, kUnmapped } kind;
  Window window;
  std::string title;
};

class XServer {
 public:
  // Starts Xvfb on a display it picks itself, with a screen of that size and
  // depth; with a window manager, the program of that name runs on it too.
  // Ok() tells whether it came up.
  explicit XServer(const std::string& screen = "1600x1200x24", const std::string& window_manager = "");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Ok() const { return display_ != nullptr; }
  const std::string& Name() const { return name_; }
  int ConnectionFd() const { return ConnectionNumber(display_); }

  // Windows mapped or unmapped since the last call.
  std::vector<WindowChange> Changes();
  void MoveResize(Window window, int x, int y, int width, int height);
  // What a window manager sends when the user closes the window.
  void RequestClose(Window window);
  Image Grab(Window window);

 private:
  pid_t server_ = -1, window_manager_ = -1;
  std::string name_;
  ::Display* display_ = nullptr;
};

}  // namespace mireldan
