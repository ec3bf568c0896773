#pragma once
// A watchdog for tests that wait on other threads: if the scope has not
// ended by the deadline, the run stops with a message, so that a thread
// stuck on a lock fails the test instead of hanging it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace mireldan {

class Deadline {
 public:
  Deadline(const char* what, std::chrono::seconds limit)
      : watchdog_([this, what, limit] {
          std::unique_lock hold(lock_);
          if (ended_.wait_for(hold, limit, [this] { return done_; })) return;
          std::fprintf(stderr, "%s: still waiting after %lld s\n", what, static_cast<long long>(limit.count()));
          std::abort();
        }) {}
  ~Deadline() {
    {
      const std::lock_guard hold(lock_);
      done_ = true;
    }
    ended_.notify_one();
    watchdog_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watchdog_;  // last: the rest is ready when it starts
};

}  // namespace mireldan
