#include "HostFeatures.h"

#include "channel/BridgeChannel.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sepbridge {

HostFeatures readHostFeatures(const LV2_Feature* const* features)
{
    HostFeatures host;
    LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* feature = features; feature && *feature; ++feature) {
        if (std::strcmp((*feature)->URI, LV2_URID__map) == 0)
            map = static_cast<LV2_URID_Map*>((*feature)->data);
        else if (std::strcmp((*feature)->URI, LV2_LOG__log) == 0)
            host.log = static_cast<LV2_Log_Log*>((*feature)->data);
        else if (std::strcmp((*feature)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*feature)->data);
    }
    if (map != nullptr) {
        host.errorType = map->map(map->handle, LV2_LOG__Error);
        host.vectorType = map->map(map->handle, LV2_ATOM__Vector);
        host.intType = map->map(map->handle, LV2_ATOM__Int);
        host.midiEventType = map->map(map->handle, LV2_MIDI__MidiEvent);
        host.objectType = map->map(map->handle, LV2_ATOM__Object);
        host.blankType = map->map(map->handle, LV2_ATOM__Blank);
        host.floatType = map->map(map->handle, LV2_ATOM__Float);
        host.doubleType = map->map(map->handle, LV2_ATOM__Double);
        host.longType = map->map(map->handle, LV2_ATOM__Long);
        host.positionType = map->map(map->handle, LV2_TIME__Position);
        host.beatsPerMinute = map->map(map->handle, LV2_TIME__beatsPerMinute);
        const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
        for (const LV2_Options_Option* option = options; option && option->key != 0; ++option) {
            if (option->key == maxBlock && option->type == host.intType &&
                option->value != nullptr) {
                const int32_t frames = *static_cast<const int32_t*>(option->value);
                if (frames > 0)
                    host.blockSize = static_cast<uint32_t>(frames);
            }
        }
    }
    if (host.blockSize > MaximumFrames)
        host.blockSize = MaximumFrames;
    return host;
}

void Log::name(const char* uri, unsigned instance)
{
    std::snprintf(prefix, sizeof prefix, "sep bridge: %s (instance %u): ", uri, instance);
}

void Log::error(const char* format, ...)
{
    const size_t length = std::strlen(prefix);
    std::memcpy(line, prefix, length);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line + length, sizeof line - length, format, arguments);
    va_end(arguments);
    if (log != nullptr)
        log->printf(log->handle, errorType, "%s\n", line);
    else
        std::fprintf(stderr, "%s\n", line);
}

} // namespace sepbridge
