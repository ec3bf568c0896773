#include "apps/modplay/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace mireldan {
namespace {

volatile std::sig_atomic_t end_signal = 0;
termios saved_settings{};
volatile std::sig_atomic_t settings_saved = 0;

void RestoreTerminal() {
  if (settings_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}

void OnEndSignal(int signal) { end_signal = signal; }

// The keys and the bytes a terminal sends for them; arrows in both the
// normal and the application cursor mode.
struct KeyCode {
  const char* bytes;
  Key key;
};
constexpr std::array<KeyCode, 11> kKeyCodes = {{
    {" ", Key::kPause},
    {"p", Key::kPause},
    {"\x1b[C", Key::kNextPosition},
    {"\x1bOC", Key::kNextPosition},
    {"\x1b[D", Key::kPreviousPosition},
    {"\x1bOD", Key::kPreviousPosition},
    {"n", Key::kNextFile},
    {"\n", Key::kNextFile},
    {"q", Key::kQuit},
    {"Q", Key::kQuit},
    {"v", Key::kSwitchView},
}};

bool IsForeground() { return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

}  // namespace

Terminal::Terminal() {
  struct sigaction action {};
  action.sa_handler = &OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  view_ = isatty(STDOUT_FILENO);
  if (IsForeground() && tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
    settings_saved = 1;
    std::atexit(&RestoreTerminal);
    termios raw = saved_settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    keys_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  if (view_) std::fputs("\x1b[?25l", stdout);  // no cursor over the view
}

Terminal::~Terminal() {
  RestoreTerminal();
  if (view_ && !hung_up_) {
    std::fputs("\x1b[?25h", stdout);
    std::fflush(stdout);
  }
}

int Terminal::EndSignal() const { return end_signal ? end_signal : hung_up_ ? SIGHUP : 0; }

Key Terminal::WaitForKey(int timeout_ms) {
  if (!keys_) {
    poll(nullptr, 0, timeout_ms);
    return Key::kNone;
  }
  if (const Key key = Decode(); key != Key::kNone) return key;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, timeout_ms) <= 0) return Key::kNone;
  char bytes[64];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
  // Readable with nothing to read, or an error: the terminal is gone.
  if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
    hung_up_ = true;
    keys_ = false;
    return Key::kNone;
  }
  if (got > 0) pending_.append(bytes, static_cast<size_t>(got));
  return Decode();
}

Key Terminal::Decode() {
  while (!pending_.empty()) {
    bool prefix = false;
    for (const KeyCode& code : kKeyCodes) {
      const std::string bytes = code.bytes;
      if (pending_.starts_with(bytes)) {
        pending_.erase(0, bytes.size());
        return code.key;
      }
      prefix = prefix || bytes.starts_with(pending_);
    }
    if (prefix) return Key::kNone;  // the rest of the key is on its way
    // Not a key of ours: pass over one byte, or a whole escape sequence.
    size_t skip = 1;
    if (pending_[0] == '\x1b' && pending_.size() > 2 && (pending_[1] == '[' || pending_[1] == 'O')) {
      skip = 2;
      while (skip < pending_.size() && !(pending_[skip] >= 0x40 && pending_[skip] <= 0x7E)) ++skip;
      ++skip;
    }
    pending_.erase(0, std::min(skip, pending_.size()));
  }
  return Key::kNone;
}

namespace {

// The line cut to `columns` characters (UTF-8), so that none wraps and the
// next redraw finds the view where it left it.
std::string Fit(const std::string& line, size_t columns) {
  size_t characters = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (characters++ == columns) return line.substr(0, i);
  }
  return line;
}

}  // namespace

int Terminal::Columns() {
  winsize size{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
}

void Terminal::Draw(const std::vector<std::string>& lines) {
  if (!view_ || hung_up_) return;
  const size_t columns = static_cast<size_t>(Columns());
  std::string text;
  if (drawn_lines_) text += "\x1b[" + std::to_string(drawn_lines_) + "A";
  for (const std::string& line : lines) {
    text += '\r';
    text += Fit(line, columns);
    text += "\x1b[K\n";
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 && errno == EIO) hung_up_ = true;
  drawn_lines_ = static_cast<int>(lines.size());
}

void Terminal::LeaveView() { drawn_lines_ = 0; }

}  // namespace mireldan
