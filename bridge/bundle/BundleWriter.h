// The LV2 bundle through which 64-bit LV2 hosts run a module library:
// manifest.ttl, module.ttl, the port table, the library itself as
// Module.sep, and the bridge's shell (the LV2 binary) and helper (the
// program of the library's target that hosts the module), copied from
// beside the running modhost.
#pragma once

#include "harness/ModuleFacts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sepbridge {

struct BundleOptions {
    bool cv = false; // stream pins become CV ports instead of audio ports
    // Stream input pins fed with the host's tempo (beats per minute from
    // time:Position) through an atom input each, instead of a stream port.
    std::vector<int32_t> tempoPins;
    bool midi = false; // a MIDI input whose messages reach the module as data events
};

// Writes the bundle `directory` for `library`, whose module `facts` tell.
// The folder is either the whole new bundle afterwards or what it was
// before. Throws modhost's UsageError when `directory` is something other
// than a bundle this writer made, InputError when the shell or helper is
// not beside modhost, OutputError when a file cannot be written.
void writeBundle(const std::string& directory, const std::string& library,
    const modhost::ModuleFacts& facts, const BundleOptions& options);

} // namespace sepbridge
