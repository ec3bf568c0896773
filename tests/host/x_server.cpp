/*
 * Starts a virtual X server and, if asked, a window manager as child processes, and talks to the
 * server over one Xlib connection shared by the methods. The constructor waits for the display
 * number, connects, subscribes to the root window's child events and only then starts the window
 * manager; Changes later empties that event queue. A failed start leaves the connection null, and
 * the methods use it unchecked, so Ok() must hold before they are called.
 */
#include "tests/host/x_server.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace mireldan {
namespace {

// Xlib's default handler ends the process on a protocol error. A window can vanish between its
// event and a request about it; with this handler such a request just reports failure.
int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

}  // namespace

XServer::XServer(const std::string& screen, const std::string& window_manager) {
  int ready[2];
  if (pipe(ready) != 0) return;
  server_ = fork();
  if (server_ == 0) {
    close(ready[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO), dup2(devnull, STDOUT_FILENO), dup2(devnull, STDERR_FILENO);
    const std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this copy open, a server that failed to start would never show as end of file, and the
  // poll would run its full 10 seconds.
  close(ready[1]);
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  // Each byte may take up to 10 seconds; "99" and a newline give the name ":99".
  char c;
  while (poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) return;
  XSetErrorHandler(IgnoreErrors);
  // Selected and synced before the window manager or a tested program starts, so no early mapping
  // is missed.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
  if (window_manager.empty()) return;
  window_manager_ = fork();
  if (window_manager_ == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO), dup2(devnull, STDOUT_FILENO), dup2(devnull, STDERR_FILENO);
    setenv("DISPLAY", name_.c_str(), 1);
    execlp(window_manager.c_str(), window_manager.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // It has taken over once it selects the root's redirections: a second client
  // asking for them is refused.
  for (int tries = 0; tries < 200; ++tries) {
    XWindowAttributes root;
    XGetWindowAttributes(display_, DefaultRootWindow(display_), &root);
    if (root.all_event_masks & SubstructureRedirectMask) return;
    usleep(10000);
  }
  XCloseDisplay(display_);
  display_ = nullptr;
}

XServer::~XServer() {
  // The connection closes while the server still runs, as Xlib exits the process when it loses its
  // server. The checks for pids above 0 matter: kill with -1 would signal every process it may
  // reach.
  if (display_) XCloseDisplay(display_);
  if (window_manager_ > 0) {
    kill(window_manager_, SIGTERM);
    waitpid(window_manager_, nullptr, 0);
  }
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

std::vector<WindowChange> XServer::Changes() {
  std::vector<WindowChange> changes;
  // XPending does not block, and it is asked again each round because fetching a title can bring
  // in further events.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != MapNotify && event.type != UnmapNotify) continue;
    const Window window = event.type == MapNotify ? event.xmap.window : event.xunmap.window;
    char* title = nullptr;
    // The title stays null for a window without a name or already gone, and becomes an empty
    // string.
    XFetchName(display_, window, &title);
    changes.push_back({event.type == MapNotify ? WindowChange::Kind::kMapped : WindowChange::Kind::kUnmapped, window,
                       title ? title : ""});
    if (title) XFree(title);
  }
  return changes;
}

void XServer::MoveResize(Window window, int x, int y, int width, int height) {
  XMoveResizeWindow(display_, window, x, y, unsigned(width), unsigned(height));
  // Xlib buffers requests; the flush sends this one now instead of with some later call.
  XFlush(display_);
}

void XServer::RequestClose(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask, the message goes to the client that created the window, which decides
  // itself whether to close.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

Image XServer::Grab(Window window) {
  Image image;
  XWindowAttributes attributes;
  // The size is asked from the server because XGetImage fails for an area beyond the window.
  // Failure gives an empty 0 x 0 image.
  if (!XGetWindowAttributes(display_, window, &attributes)) return image;
  XImage* grabbed =
      XGetImage(display_, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
  if (!grabbed) return image;
  image.width = attributes.width;
  image.height = attributes.height;
  image.pixels.reserve(std::size_t(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const unsigned long pixel = XGetPixel(grabbed, x, y);
      // Expects 8 bits per colour with red on top: 0xFF8040 becomes 255, 128, 64. Rows follow each
      // other, as Image::At indexes them.
      image.pixels.push_back({uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)});
    }
  XDestroyImage(grabbed);
  return image;
}

}  // namespace mireldan
