// Standard input, output and error of a process started with some of them closed. The first files
// the process opened would take those numbers, and a line meant for standard error would be
// written into a lock, a log or a settings file.
#pragma once

namespace sarnovel::platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; the others stay as they are.
// Called first thing in main, before anything opens a file or starts a thread. False when one
// stays closed (no /dev/null to open): the caller ends at once, having nowhere to say why.
// `were_closed`, when given, gets bit N set for each descriptor N that was closed.
bool OpenClosedStandardDescriptors(unsigned* were_closed = nullptr);

}  // namespace sarnovel::platform
