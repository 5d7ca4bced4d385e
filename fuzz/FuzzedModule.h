// The tempo module's main, linked into the fuzzer under a name of its own (the
// program's main is libFuzzer's), declared with the wire format's types only:
// the fuzzer reaches the module as a host reaches a loaded library.
#pragma once

#include <sep/abi/Descriptor.h>
#include <sep/abi/HostCallback.h>

extern "C" sep::ModuleDescriptor* SEP_CDECL fuzzedModuleMain(sep::HostCallback callback);
