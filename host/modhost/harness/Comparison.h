// How the checks that compare two runs of a module tell them apart: what
// the host saw of each (every output frame, the calls made inside process
// calls), a fresh rendering to compare against, and the differences named.
#pragma once

#include "base/Findings.h"
#include "harness/ModuleFacts.h"
#include "harness/Session.h"

#include "host/HostInstance.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

// What the host saw of a session: each output stream's frames and the calls
// made inside process calls.
struct Observed {
    std::vector<std::vector<float>> outputs; // in the order of outputStreams
    std::vector<StampedCall> calls;
};

// Compares what a rendering saw with what the reference rendering saw:
// every output frame bit for bit, then the calls in order (and, when
// `sameBlocks`, the block each came in). Findings read "<how>: ... <than>";
// observedDifferences answers them, compareObserved adds them to `findings`.
std::vector<std::string> observedDifferences(const std::string& how, const std::string& than,
    const Observed& seen, const Observed& reference, const ModuleFacts& facts, bool sameBlocks);
void compareObserved(const std::string& how, const std::string& than, const Observed& seen,
    const Observed& reference, const ModuleFacts& facts, bool sameBlocks, Findings& findings);
// Whether two calls are the same, argument for argument.
bool sameCall(const sephost::HostCall& a, const sephost::HostCall& b);

// Whether a host call made inside a process call is tied to the events, so
// that every cut of the blocks must make it alike: a status report (at the
// sample of the event that changed it), a forwarded value, and whatever the
// host does not know. Not the pin queries and operations a module may make
// in any run (opcodes 1, 4 and 8), whose number follows the runs; nor the
// sleep request, which the checks judge on their own.
bool tiedToEvents(int32_t opcode);

// The outputs of a fresh instance of `main` over `length` frames in blocks of
// `block`: every input stream through the stimulus families (fillStimuli
// with `seed`), `script` queued right after open, its times from the
// session's start.
Observed renderOutputs(sephost::MainFunction main, uint32_t seed,
    const std::vector<ScriptEvent>& script, uint32_t length, int32_t block);

} // namespace modhost
