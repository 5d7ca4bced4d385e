// What the hostile modules share: the tempo module with one misdeed done at
// a moment the test picks through the environment, so that every command
// meets it in a call it makes.
//
//   SEP_HOSTILE_AT      load, open, process (the default) or unload
//   SEP_HOSTILE_SAMPLE  process: the first process call whose block starts at
//                       or after this sample (default 0)
#pragma once

#include "module/TempoDelayModule.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace hostile {

inline bool at(const char* moment)
{
    const char* chosen = std::getenv("SEP_HOSTILE_AT");
    return std::strcmp(chosen != nullptr ? chosen : "process", moment) == 0;
}

inline uint32_t fromSample()
{
    const char* sample = std::getenv("SEP_HOSTILE_SAMPLE");
    return sample != nullptr ? static_cast<uint32_t>(std::strtoul(sample, nullptr, 10)) : 0;
}

// Runs `Deed` at load and unload (a static object's construction and
// destruction: on Windows within the attach and detach notifications), in
// open and in the chosen process calls.
template <void (*Deed)()> class Module : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void open() override
    {
        TempoDelayModule::open();
        if (at("open"))
            Deed();
    }

    void processWithEvents(int32_t offset, int32_t frames) override
    {
        if (frames > 0 && at("process") && sampleClock() >= fromSample())
            Deed();
        TempoDelayModule::processWithEvents(offset, frames);
    }
};

template <void (*Deed)()> struct AtLoadAndUnload {
    AtLoadAndUnload()
    {
        if (at("load"))
            Deed();
    }
    ~AtLoadAndUnload()
    {
        if (at("unload"))
            Deed();
    }
};

} // namespace hostile
