// The demo's three sections, each printed to standard output from one
// instance that it creates through the loaded library's main and closes
// again. They make no assumption about the module beyond the host's view of
// it: what the descriptor, the describe requests and the processed samples say.
#pragma once

#include "host/ModuleLibrary.h"

namespace sepdemo {

// The descriptor's bytes as the host reads them, the module's texts, and each
// pin with its choices. False when main gives no descriptor.
bool printDescription(sephost::MainFunction main);

// Delay times for a few tempos and every note length, plain and dotted, each
// value computed by the module in a process call.
void printDelayTable(sephost::MainFunction main);

// A short session of 256-frame blocks with a note-length change queued inside
// one of them: the samples around the change and the host calls it caused.
void printSession(sephost::MainFunction main);

} // namespace sepdemo
