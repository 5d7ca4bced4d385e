// A host of a test's own for the bridge's shell, as an LV2 host drives it:
// the features it gives (a URID map filled before any audio thread runs, a
// log that keeps its lines, the maximum block length), one instance of a
// bundle's plug-in loaded from the bundle's own copy of the shell, and atom
// sequences for its atom ports.
#pragma once

#include "RunWatch.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace shelltest {

// The block every test runs, and the maximum block length it announces.
constexpr uint32_t Block = 256;

// The URID map: a URI's number is its place in the list, from 1. It grows
// only outside run(): the shell maps what it needs at instantiate.
inline std::vector<std::string> uris;
inline LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i) {
        if (uris[i] == uri)
            return static_cast<LV2_URID>(i + 1);
    }
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}
inline LV2_URID mapUri(const char* uri) { return mapUri(nullptr, uri); }
inline LV2_URID_Map uridMap{nullptr, mapUri};

// The host's log: every line the shell writes, in order.
inline std::vector<std::string> logLines;
inline int logVprintf(LV2_Log_Handle, LV2_URID, const char* format, va_list arguments)
{
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    logLines.emplace_back(line);
    return 0;
}
inline int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = logVprintf(handle, type, format, arguments);
    va_end(arguments);
    return result;
}

// One instance of the plug-in of `bundle` at 48 kHz; not ready() when the
// shell cannot be loaded or instantiate fails. The caller connects the ports,
// then activates it; the destructor deactivates and cleans it up.
class ShellInstance {
public:
    explicit ShellInstance(const std::string& bundle)
    {
        library = dlopen((bundle + "/sep_lv2_shell.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        const auto entry =
            reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
        descriptor = entry != nullptr ? entry(0) : nullptr;
        if (descriptor == nullptr)
            return;
        options[0] = {LV2_OPTIONS_INSTANCE, 0, mapUri(LV2_BUF_SIZE__maxBlockLength),
            sizeof(int32_t), mapUri(LV2_ATOM__Int), &maxBlock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature = {LV2_URID__map, &uridMap};
        logFeature = {LV2_LOG__log, &log};
        optionsFeature = {LV2_OPTIONS__options, options};
        const LV2_Feature* features[] = {&mapFeature, &logFeature, &optionsFeature, nullptr};
        handle = descriptor->instantiate(descriptor, 48000.0, (bundle + "/").c_str(), features);
    }
    ~ShellInstance()
    {
        if (handle != nullptr) {
            descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
        if (library != nullptr)
            dlclose(library);
    }
    ShellInstance(const ShellInstance&) = delete;
    ShellInstance& operator=(const ShellInstance&) = delete;

    bool ready() const { return handle != nullptr; }
    void connect(uint32_t port, void* data) { descriptor->connect_port(handle, port, data); }
    void activate() { descriptor->activate(handle); }
    // One run, counted by RunWatch as the shell's.
    void run(uint32_t frames)
    {
        insideRun = true;
        descriptor->run(handle, frames);
        insideRun = false;
    }

private:
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    LV2_Log_Log log{nullptr, logPrintf, logVprintf};
    int32_t maxBlock = Block;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{}, logFeature{}, optionsFeature{};
};

// An atom port's sequence, filled event by event and emptied with clear().
// Its buffer does not move: connect it once.
class AtomSequence {
public:
    explicit AtomSequence(size_t bytes = 65536)
        : buffer(bytes / sizeof(uint64_t), 0)
    {
        lv2_atom_forge_init(&forge, &uridMap);
        clear();
    }
    void* data() { return buffer.data(); }
    void clear()
    {
        lv2_atom_forge_set_buffer(
            &forge, reinterpret_cast<uint8_t*>(buffer.data()), buffer.size() * sizeof(uint64_t));
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    }
    // An event's forge, at `frame`: the caller writes its atom.
    LV2_Atom_Forge& at(int64_t frame)
    {
        lv2_atom_forge_frame_time(&forge, frame);
        return forge;
    }
    // A pin update as the pin_updates port takes it: [pin, value[, status]].
    void update(int64_t frame, const std::vector<int32_t>& words)
    {
        lv2_atom_forge_vector(&at(frame), sizeof(int32_t), forge.Int,
            static_cast<uint32_t>(words.size()), words.data());
    }

private:
    std::vector<uint64_t> buffer; // 64-bit aligned, as atoms are
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequence{};
};

} // namespace shelltest
