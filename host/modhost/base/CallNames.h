// How crash reports, hang reports and findings name the requests a host
// makes of a module ("process of samples 0..64"): a check's scripted session
// and a replayed session file name each request alike. Arrays of static
// storage, as the fault handler reads them.
#pragma once

namespace modhost {

constexpr char CallMain[] = "main";
constexpr char CallDescribeModule[] = "describe-module";
constexpr char CallDescribePin[] = "describe-pin";
constexpr char CallOpen[] = "open";
constexpr char CallClose[] = "close";
constexpr char CallSampleRate[] = "set sample rate";
constexpr char CallBlockSize[] = "set block size";
constexpr char CallQueueEvent[] = "queue event";
constexpr char CallResume[] = "resume";
constexpr char CallIdle[] = "idle";
constexpr char CallConnect[] = "connect";
constexpr char CallProcess[] = "process";

} // namespace modhost
