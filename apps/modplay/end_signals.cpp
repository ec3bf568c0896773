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
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int EndSignal() { return end_signal; }

}  // namespace mireldan
