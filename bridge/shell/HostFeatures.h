// What the shell takes from the host's features at instantiate: the URIDs
// it needs, the maximum block length and the log.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <cstdint>

namespace sepbridge {

// The block size announced to the module when the host gives none.
constexpr uint32_t DefaultBlockSize = 1024;

struct HostFeatures {
    LV2_URID vectorType = 0; // 0: the host maps no URIDs, and the atom ports are not read
    LV2_URID intType = 0;
    // What the MIDI and the tempo ports read.
    LV2_URID midiEventType = 0;
    LV2_URID objectType = 0;
    LV2_URID blankType = 0;
    LV2_URID floatType = 0;
    LV2_URID doubleType = 0;
    LV2_URID longType = 0;
    LV2_URID positionType = 0;
    LV2_URID beatsPerMinute = 0;
    uint32_t blockSize = DefaultBlockSize; // 1 to MaximumFrames
    LV2_Log_Log* log = nullptr;
    LV2_URID errorType = 0;
};

HostFeatures readHostFeatures(const LV2_Feature* const* features);

// Lines for the host's log, or standard error when it gives none. Each
// begins "sep bridge: ", then names the plug-in and the instance once they
// are known: "sep bridge: URI (instance N): ...". error() allocates nothing.
class Log {
public:
    explicit Log(const HostFeatures& features)
        : log(features.log)
        , errorType(features.errorType)
    {
    }

    void name(const char* uri, unsigned instance);
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    LV2_Log_Log* log;
    LV2_URID errorType;
    char prefix[512] = "sep bridge: ";
    char line[1024] = "";
};

} // namespace sepbridge
