#pragma once
// The text screen of the capture, with the keyboard of the page: a key or a
// tap there is waiting from the next poll on and stays waiting, as in the
// PC's keyboard buffer.
#include <cstdint>

#include "platform/capture/text_screen.h"
#include "platform/console.h"

namespace mireldan {

class PageConsole final : public Console {
 public:
  explicit PageConsole(TextScreen& text) : text_(text) {}

  void NewLine() override { text_.NewLine(); }
  void Write(const char* text, std::size_t length) override { text_.Write(text, length); }
  bool KeyWaiting() override;

  void Press() { pressed_ = true; }
  // The poll that first saw the key (0: none has): the capture's --key-at.
  uint32_t KeySeenAt() const { return seen_at_; }
  // At this poll (1: the first) the show waits for the page first, so that
  // a key sent meanwhile is seen by exactly that poll.
  void HoldAtPoll(uint32_t poll) { hold_at_ = poll; }

 private:
  TextScreen& text_;
  bool pressed_ = false;
  uint32_t polls_ = 0;
  uint32_t hold_at_ = 0;
  uint32_t seen_at_ = 0;
};

}  // namespace mireldan
