#pragma once
// The console font of the capture's text screen, built into the program from
// the same file (Terminus Font, SIL Open Font License 1.1), since the page
// has no console fonts to read.
#include "platform/capture/console_font.h"

namespace mireldan {

extern const ConsoleFont kPageFont;

}  // namespace mireldan
