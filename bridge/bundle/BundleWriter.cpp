#include "bundle/BundleWriter.h"

#include "bundle/PluginPorts.h"
#include "bundle/PluginTurtle.h"
#include "ports/PortTable.h"

#include "base/Errors.h"
#include "io/OutputFile.h"
#include "io/StaleTemporaries.h"

#include "host/ModuleLibrary.h"

#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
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

// What a modhost lv2 that was ended without cleaning up (SIGKILL, a power
// loss) left beside the bundle: a partial bundle goes; the earlier bundle,
// set aside while its replacement moved in, comes back where the bundle is
// missing, else goes too.
void removeStaleFolders(const std::filesystem::path& target)
{
    namespace fs = std::filesystem;
    const fs::path folder = target.parent_path();
    const std::string name = target.filename().string();
    std::error_code error;
    for (const std::string& stale :
        modhost::staleTemporaries(folder.string(), name + ".partial-", ""))
        fs::remove_all(folder / stale, error);
    for (const std::string& stale :
        modhost::staleTemporaries(folder.string(), name + ".old-", "")) {
        if (!fs::exists(target, error))
            fs::rename(folder / stale, target, error);
        else
            fs::remove_all(folder / stale, error);
    }
}

// Puts the complete bundle `partial` in place of `target`, which is either
// there or not, with no moment in which neither is (where the system can
// exchange two names at once).
void putInPlace(const std::filesystem::path& partial, const std::filesystem::path& target)
{
    namespace fs = std::filesystem;
    std::error_code error;
#if !defined(_WIN32)
    if (fs::exists(target, error) &&
        syscall(SYS_renameat2, AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(),
            RENAME_EXCHANGE) == 0) {
        fs::remove_all(partial, error); // the earlier bundle now
        return;
    }
#endif
    const fs::path old = target.string() + ".old-" + std::to_string(getpid());
    if (fs::exists(target, error)) {
        fs::rename(target, old, error);
        if (error)
            throw OutputError("cannot replace " + target.string() + ": " + error.message());
    }
    fs::rename(partial, target, error);
    if (error) {
        std::error_code back;
        fs::rename(old, target, back);
        throw OutputError("cannot create " + target.string() + ": " + error.message());
    }
    fs::remove_all(old, error);
}

} // namespace

// The bundle is written beside DIR under a temporary name and put in place
// when complete. A signal modhost catches takes the partial bundle away.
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
    removeStaleFolders(target);
    const fs::path partial = target.string() + ".partial-" + std::to_string(getpid());
    fs::remove_all(partial, error);
    if (!fs::create_directories(partial, error) && error)
        throw OutputError("cannot create " + partial.string() + ": " + error.message());
    modhost::holdTemporaryPath(partial.string(), true);
    try {
        const std::string uri = pluginUri(facts);
        const std::vector<PluginPort> ports = pluginPorts(facts, options);
        writeWhole(partial / "manifest.ttl", manifestTtl(uri));
        writeWhole(partial / "module.ttl", moduleTtl(uri, facts, ports, options));
        writeWhole(partial / PortTableFile, formatPortTable(portTableOf(uri, ports)));
        copyInto(library, partial / "Module.sep");
        copyInto(tools / ShellFile, partial / ShellFile);
        copyInto(tools / HelperFile, partial / HelperFile);
        putInPlace(partial, target);
    } catch (...) {
        fs::remove_all(partial, error);
        modhost::releaseTemporaryPath(partial.string());
        throw;
    }
    modhost::releaseTemporaryPath(partial.string());
}

} // namespace sepbridge
