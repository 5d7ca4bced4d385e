// The Module.sep built beside the benchmark program, loaded once, and an
// instance of it driven as a host drives one.
#pragma once

#include "BenchInputs.h"

#include "host/HostInstance.h"
#include "host/ModuleLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace sepbench {

// Loaded on first use; loaded() is false (and error() says why) when it failed.
sephost::ModuleLibrary& loadedModule();

// An opened instance with both stream pins connected to its own block of
// tempos (the varying shape) and delay times, the host's clock at 0. Null,
// with the benchmark marked as failed, when the library gives no instance.
struct HostedModule {
    std::unique_ptr<sephost::HostInstance> host;
    std::unique_ptr<Block> tempos;
    std::unique_ptr<Block> delays;
    uint32_t clock = 0; // the host's sample time at the next process call
};
std::unique_ptr<HostedModule> hostModule(benchmark::State& state);

} // namespace sepbench
