#include "platform/host/terminal_console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace mireldan {
namespace {

// The signals that end a program by default and that a handler may catch.
constexpr std::array kEndingSignals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGABRT};

// A signal handler reaches only file-level state, so the settings to give
// back live here; there is one terminal per process.
struct SavedTerminal {
  termios settings;
  std::array<struct sigaction, kEndingSignals.size()> handlers;
  volatile sig_atomic_t active = 0;
  bool exit_hook = false;
};
SavedTerminal saved;

// Async-signal-safe: tcsetattr is.
void Restore() {
  if (!saved.active) return;
  saved.active = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved.settings);
}

// The handler resets itself, so the signal raised again ends the program
// the way it would have without us.
void RestoreAndEnd(int signal_number) {
  Restore();
  raise(signal_number);
}

void WriteAll(const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

const char* LineFeed(bool terminal) {
  termios settings;
  if (!terminal || tcgetattr(STDOUT_FILENO, &settings) != 0) return "\n";
  // Without output processing a line feed only moves down.
  const bool adds_return = (settings.c_oflag & OPOST) && (settings.c_oflag & ONLCR);
  return adds_return ? "\n" : "\r\n";
}

}  // namespace

TerminalConsole::TerminalConsole()
    : stdin_terminal_(isatty(STDIN_FILENO)),
      stdout_terminal_(isatty(STDOUT_FILENO)),
      line_feed_(LineFeed(stdout_terminal_)) {}

TerminalConsole::~TerminalConsole() {
  if (!taken_) return;
  Restore();
  for (std::size_t n = 0; n < kEndingSignals.size(); ++n) sigaction(kEndingSignals[n], &saved.handlers[n], nullptr);
}

void TerminalConsole::TakeTerminal() {
  // A background job that changed the settings would be stopped for it.
  if (taken_ || !stdin_terminal_ || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  if (tcgetattr(STDIN_FILENO, &saved.settings) != 0) return;
  termios keys = saved.settings;
  keys.c_lflag &= ~tcflag_t{ICANON | ECHO};
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;

  struct sigaction handler {};
  handler.sa_handler = RestoreAndEnd;
  handler.sa_flags = SA_RESETHAND;
  sigemptyset(&handler.sa_mask);
  for (std::size_t n = 0; n < kEndingSignals.size(); ++n) {
    // One ignored from the start (nohup's hang-up) stays ignored.
    sigaction(kEndingSignals[n], nullptr, &saved.handlers[n]);
    if (saved.handlers[n].sa_handler != SIG_IGN) sigaction(kEndingSignals[n], &handler, nullptr);
  }
  if (!saved.exit_hook) saved.exit_hook = std::atexit(Restore) == 0;

  saved.active = 1;
  taken_ = true;
  tcsetattr(STDIN_FILENO, TCSANOW, &keys);
}

void TerminalConsole::NewLine() { WriteAll(line_feed_, std::strlen(line_feed_)); }

void TerminalConsole::Write(const char* text, std::size_t length) { WriteAll(text, length); }

bool TerminalConsole::KeyWaiting() {
  if (window_key_) return true;
  if (!taken_) return false;
  int pending = 0;
  return ioctl(STDIN_FILENO, FIONREAD, &pending) == 0 && pending > 0;
}

void TerminalConsole::Clear() {
  if (!stdout_terminal_) return;
  constexpr char kClearAndHome[] = "\x1b[2J\x1b[H";
  WriteAll(kClearAndHome, sizeof(kClearAndHome) - 1);
}

}  // namespace mireldan
