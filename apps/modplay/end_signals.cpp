#include "apps/modplay/end_signals.h"

#include <csignal>
#include <initializer_list>

namespace mireldan {
namespace {

volatile std::sig_atomic_t end_signal = 0;

void OnEndSignal(int signal) {
  if (!end_signal) end_signal = signal;
}

}  // namespace

void CatchEndSignals() {
  struct sigaction action {};
  action.sa_handler = &OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART: a wait for a key returns at once.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A hang-up ignored from the start (nohup) stays ignored.
    struct sigaction before {};
    if (signal == SIGHUP && sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

int EndSignal() { return end_signal; }

}  // namespace mireldan
