#include "bundle/BundleWriter.h"

#include "bundle/PluginPorts.h"
#include "bundle/PluginTurtle.h"
#include "ports/PortTable.h"

#include "base/Errors.h"
#include "io/OutputFile.h"

#include "host/ModuleLibrary.h"

#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace sepbridge {

namespace {

using modhost::InputError;
using modhost::OutputError;
using modhost::UsageError;

// Beside modhost in the build and in an installation.
#if defined(_WIN32)
const char HelperFile[] = "sep-bridge-helper.exe";
#else
const char HelperFile[] = "sep-bridge-helper";
#endif

void writeWhole(const std::filesystem::path& path, const std::string& text)
{
    modhost::OutputFile file(path.string());
    file.write(text);
    file.close();
}

void copyInto(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        throw OutputError(
            "cannot copy " + from.string() + " to " + to.string() + ": " + error.message());
}

} // namespace

// The bundle is written beside DIR under a temporary name and renamed into
// place.
void writeBundle(const std::string& directory, const std::string& library,
    const modhost::ModuleFacts& facts, const BundleOptions& options)
{
    namespace fs = std::filesystem;
    const fs::path target(directory);
    std::error_code error;
    if (fs::exists(target, error) && !fs::exists(target / PortTableFile, error)) {
        if (!fs::is_directory(target, error) || !fs::is_empty(target, error))
            throw UsageError(directory + " exists and is not a bundle that modhost lv2 wrote");
    }
    const fs::path tools(sephost::executableDirectory());
    for (const char* file : {ShellFile, HelperFile}) {
        if (!fs::exists(tools / file, error))
            throw InputError("the bridge's " + std::string(file) + " is not beside modhost in " +
                tools.string());
    }
    const std::string suffix = ".partial-" + std::to_string(getpid());
    const fs::path partial = target.string() + suffix;
    fs::remove_all(partial, error);
    if (!fs::create_directories(partial, error) && error)
        throw OutputError("cannot create " + partial.string() + ": " + error.message());
    try {
        const std::string uri = pluginUri(facts);
        const std::vector<PluginPort> ports = pluginPorts(facts, options);
        writeWhole(partial / "manifest.ttl", manifestTtl(uri));
        writeWhole(partial / "module.ttl", moduleTtl(uri, facts, ports, options));
        writeWhole(partial / PortTableFile, formatPortTable(portTableOf(uri, ports)));
        copyInto(library, partial / "Module.sep");
        copyInto(tools / ShellFile, partial / ShellFile);
        copyInto(tools / HelperFile, partial / HelperFile);
        const fs::path old = target.string() + ".old-" + std::to_string(getpid());
        if (fs::exists(target, error)) {
            fs::rename(target, old, error);
            if (error)
                throw OutputError("cannot replace " + directory + ": " + error.message());
        }
        fs::rename(partial, target, error);
        if (error)
            throw OutputError("cannot create " + directory + ": " + error.message());
        fs::remove_all(old, error);
    } catch (...) {
        fs::remove_all(partial, error);
        throw;
    }
}

} // namespace sepbridge
