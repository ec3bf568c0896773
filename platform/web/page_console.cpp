/*
 * Numbers the keyboard polls, pausing at one and recording the first that sees a key.
 */
#include "platform/web/page_console.h"

#include "platform/web/page.h"

namespace mireldan {

bool PageConsole::KeyWaiting() {
  if (++polls_ == hold_at_) web_hold(polls_);
  if (pressed_ && !seen_at_) seen_at_ = polls_;
  return pressed_;
}

}  // namespace mireldan
