#include "apps/modplay/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "apps/modplay/end_signals.h"

namespace mireldan {
namespace {

termios saved_settings{}, raw_settings{};
volatile std::sig_atomic_t settings_saved = 0;
volatile std::sig_atomic_t cursor_hidden = 0;

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

bool IsForeground() { return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Async-signal-safe, for the stop's handler as for the exit.
void RestoreTerminal() {
  if (settings_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  if (cursor_hidden) (void)!write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
}

void TakeTerminal() {
  if (settings_saved && IsForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
  if (cursor_hidden) (void)!write(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1);
}

void CatchStop();

// Ctrl-Z: the shell gets the terminal as it gave it, and the program stops
// as it would have without the handler; on going on, in the foreground, the
// keys are taken again. The shell may have taken the terminal back before
// this runs (it sees the job stop at the same key): SIGTTOU stays blocked
// here, or the restore would stop the program before its own stop and the
// shell's fg would only get it as far as that.
void OnStop(int) {
  const int saved_errno = errno;
  RestoreTerminal();
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Here once continued.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  CatchStop();
  errno = saved_errno;
}

void CatchStop() {
  struct sigaction action {};
  action.sa_handler = &OnStop;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTTOU);
  sigaction(SIGTSTP, &action, nullptr);
}

void OnContinue(int) {
  const int saved_errno = errno;
  TakeTerminal();
  errno = saved_errno;
}

// The keys and the bytes a terminal sends for them; arrows in both the
// normal and the application cursor mode.
struct KeyCode {
  const char* bytes;
  Key key;
  int channel = 0;
};
constexpr std::array<KeyCode, 37> kKeyCodes = {{
    {" ", Key::kPause},
    {"p", Key::kPause},
    {"\x1b[C", Key::kNextPosition},
    {"\x1bOC", Key::kNextPosition},
    {"\x1b[D", Key::kPreviousPosition},
    {"\x1bOD", Key::kPreviousPosition},
    {"\x1b[A", Key::kSeekForward},
    {"\x1bOA", Key::kSeekForward},
    {"\x1b[B", Key::kSeekBack},
    {"\x1bOB", Key::kSeekBack},
    {"n", Key::kNextFile},
    {"\n", Key::kNextFile},
    {"b", Key::kPreviousFile},
    {"q", Key::kQuit},
    {"Q", Key::kQuit},
    {"v", Key::kSwitchView},
    {"+", Key::kVolumeUp},
    {"=", Key::kVolumeUp},
    {"-", Key::kVolumeDown},
    {"]", Key::kStereoWider},
    {"[", Key::kStereoNarrower},
    {"1", Key::kChannel, 0},
    {"2", Key::kChannel, 1},
    {"3", Key::kChannel, 2},
    {"4", Key::kChannel, 3},
    {"5", Key::kChannel, 4},
    {"6", Key::kChannel, 5},
    {"7", Key::kChannel, 6},
    {"8", Key::kChannel, 7},
    {"9", Key::kChannel, 8},
    {"0", Key::kChannel, 9},
    {"s", Key::kSolo},
    {"u", Key::kUnmuteAll},
    {",", Key::kChannelsLeft},
    {"<", Key::kChannelsLeft},
    {".", Key::kChannelsRight},
    {">", Key::kChannelsRight},
}};

}  // namespace

Terminal::Terminal() {
  CatchEndSignals();
  view_ = isatty(STDOUT_FILENO);
  if (IsForeground() && tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
    raw_settings = saved_settings;
    raw_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw_settings.c_cc[VMIN] = 0;
    raw_settings.c_cc[VTIME] = 0;
    settings_saved = 1;
    std::atexit(&RestoreTerminal);
    keys_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings) == 0;
    CatchStop();
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = &OnContinue;
    sigaction(SIGCONT, &action, nullptr);
  }
  if (view_) {
    std::fputs(kHideCursor, stdout);  // no cursor over the view
    std::fflush(stdout);
    cursor_hidden = 1;
  }
}

Terminal::~Terminal() {
  std::signal(SIGTSTP, SIG_DFL);
  std::signal(SIGCONT, SIG_DFL);
  if (hung_up_) cursor_hidden = 0;
  RestoreTerminal();
  settings_saved = 0;
  cursor_hidden = 0;
}

int Terminal::EndSignal() const {
  if (const int signal = mireldan::EndSignal()) return signal;
  return hung_up_ ? SIGHUP : 0;
}

KeyPress Terminal::WaitForKey(int timeout_ms) {
  if (!keys_) {
    poll(nullptr, 0, timeout_ms);
    return {};
  }
  if (const KeyPress press = Decode(); press.key != Key::kNone) return press;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, timeout_ms) <= 0) return {};
  char bytes[64];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
  // Readable with nothing to read, or an error: the terminal is gone.
  if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
    hung_up_ = true;
    keys_ = false;
    return {};
  }
  if (got > 0) pending_.append(bytes, static_cast<size_t>(got));
  return Decode();
}

KeyPress Terminal::Decode() {
  while (!pending_.empty()) {
    bool prefix = false;
    for (const KeyCode& code : kKeyCodes) {
      const std::string bytes = code.bytes;
      if (pending_.starts_with(bytes)) {
        pending_.erase(0, bytes.size());
        return {code.key, code.channel};
      }
      prefix = prefix || bytes.starts_with(pending_);
    }
    if (prefix) return {};  // the rest of the key is on its way
    // Not a key of ours: pass over one byte, or a whole escape sequence.
    size_t skip = 1;
    if (pending_[0] == '\x1b' && pending_.size() > 2 && (pending_[1] == '[' || pending_[1] == 'O')) {
      skip = 2;
      while (skip < pending_.size() && !(pending_[skip] >= 0x40 && pending_[skip] <= 0x7E)) ++skip;
      ++skip;
    }
    pending_.erase(0, std::min(skip, pending_.size()));
  }
  return {};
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

int Terminal::Lines() {
  winsize size{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 1 ? size.ws_row - 1 : 24;
}

void Terminal::Draw(const std::vector<std::string>& lines) {
  if (!view_ || hung_up_) return;
  winsize size{};
  const bool sized = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
  const size_t columns = sized && size.ws_col > 1 ? size.ws_col - 1 : 79;
  // A line is left below the view for the cursor: the last line's newline
  // would otherwise scroll the window.
  const size_t rows = sized && size.ws_row > 1 ? size.ws_row - 1u : lines.size();
  const size_t shown = std::min(lines.size(), rows);
  std::string text;
  if (drawn_lines_) text += "\x1b[" + std::to_string(drawn_lines_) + "A";
  for (size_t i = 0; i < shown; ++i) {
    text += '\r';
    text += Fit(lines[i], columns);
    text += "\x1b[K\n";
  }
  text += "\x1b[J";  // what a taller view left below
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 && errno == EIO) hung_up_ = true;
  drawn_lines_ = static_cast<int>(shown);
}

void Terminal::LeaveView() { drawn_lines_ = 0; }

}  // namespace mireldan
