/*
 * Runs a program in a forked child and gathers what can be seen of it from outside: its output,
 * window, sound, exit status and the state it leaves the terminal in. RunShow prepares a scratch
 * directory and a terminal or pipes, forks, then loops until the child ends, draining output and
 * acting once the window has been mapped long enough. The timed steps all hang on that mapping, so
 * without an X server only a key typed ahead can reach the program. The small helpers above it
 * serve this loop and the collecting afterwards.
 */
#include "tests/host/show_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace mireldan {
namespace {

using Steady = std::chrono::steady_clock;

double Since(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

void Drain(int fd, std::string& into) {
  char buffer[4096];
  // A negative descriptor is skipped, which is how a terminal run passes its absent stderr pipe.
  // Reading stops at end of file or on an error, including "would block", so the descriptor must
  // not block when empty or the caller's loop would stall.
  for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, std::size_t(n));
}

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int RunAndWait(const std::vector<std::string>& command, const std::string& display) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit leaves the parent's copied stdio buffers and exit handlers alone when the command
    // could not be started.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Compares the four flag words and the control characters; line speeds are left out.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Looks through the process's descriptor links in /proc for one that reads exactly as this path. A
// process whose directory cannot be opened counts as not holding the file.
bool HoldsOpen(pid_t pid, const std::filesystem::path& file) {
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    if (std::filesystem::read_symlink(fd.path(), error) == file) return true;
  return false;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const char* AudioDriver(AudioOut audio) {
  switch (audio) {
    case AudioOut::kSilent:
      return "dummy";
    case AudioOut::kNone:
      return "none";  // no driver has that name
    case AudioOut::kNoServer:
      return "pulseaudio";
    case AudioOut::kDisk:
      return "disk";
  }
  return "";
}

}  // namespace

// Blocks until the program has ended. x may be null; then no window is seen, and the script's
// signal, module swap and later keys do not happen. If the terminal or pipes cannot be made, the
// outcome comes back with its defaults.
ShowOutcome RunShow(const std::string& program, const ShowScript& script, XServer* x) {
  ShowOutcome outcome;
  // A working directory of its own, with the module if any, and a session
  // environment as a desktop gives it.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("mireldan-run-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  const std::filesystem::path module_file = home / "kel-chip.mod";
  if (!script.module.empty()) WriteFile(module_file, script.module);
  const std::filesystem::path audio_file = home / "audio.raw";

  int terminal = -1, terminal_slave = -1, out[2] = {-1, -1}, err[2] = {-1, -1};
  termios settings_before{};
  if (script.attached == Attached::kTerminal) {
    winsize size{25, 80, 0, 0};
    if (openpty(&terminal, &terminal_slave, nullptr, nullptr, &size) != 0) return outcome;
    // Taken before the fork, so the program cannot have changed anything yet.
    tcgetattr(terminal_slave, &settings_before);
    // Written before the fork, the byte is already queued in the terminal when the program first
    // reads.
    if (script.key == KeyFrom::kTypedAhead) write(terminal, "x", 1);
  } else if (pipe(out) != 0 || pipe(err) != 0) {
    return outcome;
  }

  const Steady::time_point start = Steady::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (script.attached == Attached::kTerminal) {
      // Only a session leader can take a controlling terminal, and without one a typed ^C would
      // not become a signal for the program.
      setsid();
      ioctl(terminal_slave, TIOCSCTTY, 0);
      dup2(terminal_slave, STDIN_FILENO), dup2(terminal_slave, STDOUT_FILENO), dup2(terminal_slave, STDERR_FILENO);
    } else {
      dup2(open("/dev/null", O_RDONLY), STDIN_FILENO), dup2(out[1], STDOUT_FILENO), dup2(err[1], STDERR_FILENO);
    }
    const int keep = STDERR_FILENO + 1;
    // Drops the inherited originals, among them the terminal's master side, the pipe ends and the
    // X connection, so that the program starts with just its three standard descriptors.
    for (int fd = keep; fd < 1024; ++fd) close(fd);
    if (script.display.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", script.display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("ULTRASND");  // the card at its usual port
    setenv("SDL_AUDIODRIVER", AudioDriver(script.audio), 1);
    // Nothing here creates a server at this path, so the sound server's client cannot fall back on
    // one that runs on the desktop.
    setenv("PULSE_SERVER", (home / "no-server").c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", audio_file.c_str(), 1);
    if (script.report_audio)
      setenv("MIRELDAN_AUDIO_REPORT", "1", 1);
    else
      unsetenv("MIRELDAN_AUDIO_REPORT");
    if (script.runtime_directory)
      setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    if (chdir(home.c_str()) != 0) _exit(127);
    // An ignored signal stays ignored across execv, whereas a handler would be reset.
    if (script.hangup_ignored) signal(SIGHUP, SIG_IGN);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : script.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const int output = script.attached == Attached::kTerminal ? terminal : out[0];
  // With the parent's write ends closed, the pipes reach end of file once the child's side is
  // gone.
  if (out[1] >= 0) close(out[1]), close(err[1]);
  NonBlocking(output);
  if (err[0] >= 0) NonBlocking(err[0]);

  Window window = 0;
  bool resized = false, grabbed = false, keyed = false, acted = false;
  int status = 0;
  for (;;) {
    std::vector<pollfd> fds = {{output, POLLIN, 0}};
    if (err[0] >= 0) fds.push_back({err[0], POLLIN, 0});
    if (x) fds.push_back({x->ConnectionFd(), POLLIN, 0});
    // The one millisecond limit keeps the timed steps and the check for the program's end going
    // when no descriptor has anything to report.
    poll(fds.data(), fds.size(), 1);
    Drain(output, outcome.output);
    Drain(err[0], outcome.errors);
    if (x) {
      for (const WindowChange& change : x->Changes()) {
        // The first window mapped is the one followed; later ones are ignored, and so is its
        // unmapping after the first.
        if (change.kind == WindowChange::Kind::kMapped && !window) {
          window = change.window;
          outcome.window_title = change.title;
          outcome.window_mapped_s = Since(start);
        } else if (change.kind == WindowChange::Kind::kUnmapped && change.window == window &&
                   outcome.window_unmapped_s < 0) {
          outcome.window_unmapped_s = Since(start);
        }
      }
    }
    if (window) {
      const double since_map = Since(start) - outcome.window_mapped_s;
      // With key_after_window_s at 1.0 the resize comes at 0.4 s, the grab at 0.9 s and the key at
      // 1.0 s. With the default 0.25 the first limit is negative, so the resize follows the
      // mapping at once and the grab comes at 0.15 s.
      if (script.grab_wide_window && !resized && since_map >= script.key_after_window_s - 0.6) {
        x->MoveResize(window, 0, 0, 1280, 720);
        resized = true;
      }
      if (script.grab_wide_window && !grabbed && since_map >= script.key_after_window_s - 0.1) {
        outcome.wide_window = x->Grab(window);
        grabbed = true;
      }
      if (script.key == KeyFrom::kTypedAhead) outcome.key_s = outcome.window_mapped_s;
      if (!acted && since_map >= script.key_after_window_s) {
        if (script.replace_module) {
          // Asked before the removal, because afterwards the link in /proc no longer reads as the
          // plain path.
          outcome.module_open_at_key = HoldsOpen(pid, module_file);
          // Removing first makes the write create a new file; a program still holding the old one
          // keeps its old bytes.
          std::filesystem::remove(module_file);
          WriteFile(module_file, std::vector<uint8_t>(script.module.size(), 0xA5));
        }
        // The ^C passes through the terminal's own signal handling, while kill goes straight to
        // the process.
        if (script.signal == SIGINT && script.attached == Attached::kTerminal)
          write(terminal, "\x03", 1);
        else if (script.signal)
          kill(pid, script.signal);
        if (script.signal) outcome.key_s = Since(start);
        acted = true;
      }
      if (!keyed && since_map >= script.key_after_window_s && script.key != KeyFrom::kNobody &&
          script.key != KeyFrom::kTypedAhead) {
        // x is not null here, since a window is only ever set from its changes.
        if (script.key == KeyFrom::kWindowKey)
          RunAndWait({"xdotool", "key", "--window", std::to_string(window), "space"}, x->Name());
        else if (script.key == KeyFrom::kWindowClose)
          x->RequestClose(window);
        else if (script.key == KeyFrom::kWindowDestroyed)
          RunAndWait({"xdotool", "windowclose", std::to_string(window)}, x->Name());
        else
          write(terminal, "x", 1);
        outcome.key_s = Since(start);
        keyed = true;
      }
    }
    // WNOHANG gives 0 while the program runs; this is the loop's only way out.
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      outcome.end_s = Since(start);
      break;
    }
  }
  // Picks up what was written between the last drain and the end.
  Drain(output, outcome.output);
  Drain(err[0], outcome.errors);
  // A status of 127 can also mean that the child failed to enter the directory or start the
  // program.
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.end_signal = WTERMSIG(status);

  if (script.attached == Attached::kTerminal) {
    termios settings;
    // The slave side was kept open in the parent so that the settings and unread input can still
    // be examined after the program has gone.
    tcgetattr(terminal_slave, &settings);
    outcome.terminal_restored = (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO);
    outcome.terminal_as_before = SameSettings(settings, settings_before);
    // Read what waits without waiting for a line.
    settings.c_lflag &= ~tcflag_t{ICANON | ECHO};
    // With both values at 0 a read returns 0 at once when nothing waits, which ends Drain.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    tcsetattr(terminal_slave, TCSANOW, &settings);
    Drain(terminal_slave, outcome.left_for_shell);
    close(terminal_slave);
    close(terminal);
  } else {
    close(out[0]), close(err[0]);
  }
  if (std::ifstream file{audio_file, std::ios::binary}) {
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // Counts whole samples only: 7 bytes give 3 samples, and the last byte is dropped.
    outcome.audio.resize(bytes.size() / sizeof(int16_t));
    std::memcpy(outcome.audio.data(), bytes.data(), outcome.audio.size() * sizeof(int16_t));
  }
  // The directory is named after this process, so a later run in it would otherwise find the old
  // module and sound file.
  std::filesystem::remove_all(home);
  return outcome;
}

}  // namespace mireldan
