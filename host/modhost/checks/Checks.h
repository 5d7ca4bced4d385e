// The check routines, one group per file: DescriptorChecks.cpp, TextChecks.cpp,
// StateChecks.cpp, SplitCheck.cpp, SleepCheck.cpp, GuardChecks.cpp,
// AbiCheck.cpp, IsolationChecks.cpp, SanityCheck.cpp, RealtimeCheck.cpp,
// ClockChecks.cpp, EventChecks.cpp, ArgumentChecks.cpp, InputCheck.cpp,
// FormatChecks.cpp, HostCallChecks.cpp, SettingsCheck.cpp, BinaryCheck.cpp,
// StackCheck.cpp, UninitialisedCheck.cpp, StreamVariableCheck.cpp.
// Checks.cpp lists them.
#pragma once

#include "checks/Check.h"

namespace modhost {

class Session;

// How a check starts a session of its own when it needs nothing else
// first: main's instance there (requireDescriptor), the seed's ramps in
// every input stream, opened.
void startSession(Session& session, const CheckContext& context);

CheckResult checkDescriptor(CheckContext& context);
CheckResult checkOpcodes(CheckContext& context);
CheckResult checkTexts(CheckContext& context);
CheckResult checkTextFormats(CheckContext& context);
CheckResult checkHostCalls(CheckContext& context);
CheckResult checkThreads(CheckContext& context);
CheckResult checkOddSettings(CheckContext& context);
CheckResult checkBinary(CheckContext& context);
CheckResult checkStackUse(CheckContext& context);
CheckResult checkUninitialisedReads(CheckContext& context);
CheckResult checkStates(CheckContext& context);
CheckResult checkBlockSplit(CheckContext& context);
CheckResult checkSleep(CheckContext& context);
CheckResult checkGuardPages(CheckContext& context);
CheckResult checkAbi(CheckContext& context);
CheckResult checkIsolation(CheckContext& context);
CheckResult checkLifetime(CheckContext& context);
CheckResult checkOutputSanity(CheckContext& context);
CheckResult checkRealtime(CheckContext& context);
extern const Rule StackRule; // a warning
extern const Rule UninitialisedRule; // a warning
extern const Rule RealtimeRule; // a warning, as are the rules of each kind of wait
CheckResult checkClockOrigin(CheckContext& context);
CheckResult checkLongSession(CheckContext& context);
CheckResult checkStaleEvents(CheckContext& context);
CheckResult checkTies(CheckContext& context);
CheckResult checkClosePending(CheckContext& context);
CheckResult checkUnusedArguments(CheckContext& context);
CheckResult checkHostPinCounts(CheckContext& context);
CheckResult checkInputBuffers(CheckContext& context);
CheckResult checkDefaults(CheckContext& context);
CheckResult checkStreamVariables(CheckContext& context);

} // namespace modhost
