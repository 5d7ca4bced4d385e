// Loads a module library by path and finds its exported main, as a host of
// this ABI does. One ModuleLibrary is one load; unloading happens at
// destruction or on request, after the caller has closed every instance.
#pragma once

#include <sep/abi/Descriptor.h>

#include <string>

namespace sephost {

using MainFunction = sep::MainEntry;

class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // False with error() set when the file cannot be loaded or exports no main.
    // Messages name the file `shownAs` when it is given (the path as a user
    // typed it, when `path` is its absolute form).
    bool load(const std::string& path, const std::string& shownAs = std::string());
#if defined(_WIN32)
    // The same for a path in UTF-16, which can name any file a user can
    // have; the narrow one holds only the characters of the code page.
    bool load(const std::wstring& path);
#endif
    void unload();

    bool loaded() const { return handle != nullptr; }
    MainFunction main() const { return entry; }
    const std::string& error() const { return lastError; }
    const std::string& path() const { return loadedPath; }

private:
#if defined(_WIN32)
    bool take(void* module, const std::string& path, const std::string& shown);
#endif
    void* handle = nullptr;
    MainFunction entry = nullptr;
    std::string lastError;
    std::string loadedPath;
};

// The directory of the running program, ending in a separator: the build puts
// Module.sep beside the programs that load it.
std::string executableDirectory();

} // namespace sephost
