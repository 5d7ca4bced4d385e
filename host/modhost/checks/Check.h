// One check of the validator: a name, a line saying what it asserts, the
// routine that runs it against a loaded library and what it needs of the
// module. Every check runs in a process of its own (sandbox/ChildProcess.h),
// so a crash or a hang ends that check alone.
#pragma once

#include "base/Findings.h"

#include "host/ModuleLibrary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

struct ModuleFacts;

struct CheckContext {
    sephost::ModuleLibrary& library; // loaded, main found
    std::string libraryPath;
    uint32_t seed;
    // What a fresh instance describes, learned by the runner for every check
    // that needs a descriptor (all do unless they say otherwise).
    const ModuleFacts* facts = nullptr;
    // Where a failing comparison keeps the session that shows it
    // (checks/KeptSession.h); empty: nowhere.
    std::string sessionFolder;
    // The bound on the check's process, in seconds (0: none): a check whose
    // length is the module's own cost can tell when it cannot finish.
    unsigned timeout = 0;
};

using CheckRoutine = CheckResult (*)(CheckContext& context);

// What a check needs of the module before it can judge anything. The runner
// tests it once, in the check's process: a module whose main gives no
// descriptor fails every check that needs one; a module without an output
// stream skips every check that compares outputs.
enum CheckNeeds : unsigned {
    NeedsDescriptor = 1u << 0,
    NeedsOutputStream = NeedsDescriptor | 1u << 1,
};

struct CheckDefinition {
    const char* name; // what --only matches and the re-run command names
    const char* summary; // one line: what the check asserts
    // The rule it holds a module to, as the manual's catalogue words it, and
    // what to change in a module that breaks it: every finding that names no
    // rule of its own (Findings::fail) is a breach of this one.
    Rule rule;
    CheckRoutine run;
    unsigned needs = NeedsDescriptor;
};

// Tests what `check` needs, then runs it; its findings name their rules.
CheckResult runCheck(const CheckDefinition& check, CheckContext& context);

// A check may take it that main gives a descriptor: runCheck has seen one
// before a check that needs one runs. A check whose own instance gets none
// (`created` false) says so here, which ends the check with the one finding
// runCheck gives a module whose main gives no descriptor.
void requireDescriptor(bool created);

// Every check, in the order they are run and reported.
const std::vector<CheckDefinition>& allChecks();

} // namespace modhost
