// The plug-in's description in Turtle: its URI, manifest.ttl (what a host
// reads when it scans) and module.ttl (the plug-in and its ports).
#pragma once

#include "bundle/BundleWriter.h"
#include "bundle/PluginPorts.h"

#include "harness/ModuleFacts.h"

#include <string>
#include <vector>

namespace sepbridge {

// The name of the LV2 binary in every bundle: the bridge's shell.
extern const char ShellFile[];

// The plug-in's URI: the same for every library of this target whose
// module gives the same identifier, another for the other target.
std::string pluginUri(const modhost::ModuleFacts& facts);

std::string manifestTtl(const std::string& uri);

std::string moduleTtl(const std::string& uri, const modhost::ModuleFacts& facts,
    const std::vector<PluginPort>& ports, const BundleOptions& options);

} // namespace sepbridge
