#pragma once
// The signals that end the program, caught alike (Ctrl-C, Ctrl-\, kill, a
// terminal that hangs up): the work stops where it stands, what was being
// written is removed, the terminal gets its settings back, and the exit
// status is 128 and the signal. A SIGHUP ignored when the program started
// (nohup) stays ignored.
namespace mireldan {

void CatchEndSignals();
// The first signal caught, or 0.
int EndSignal();

}  // namespace mireldan
