#include "ModuleLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace sephost {

ModuleLibrary::~ModuleLibrary() { unload(); }

#if defined(_WIN32)

bool ModuleLibrary::load(const std::string& path)
{
    unload();
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        lastError = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    FARPROC symbol = GetProcAddress(module, "main");
    if (symbol == nullptr) {
        FreeLibrary(module);
        lastError = path + " exports no function named main";
        return false;
    }
    handle = module;
    entry = reinterpret_cast<MainFunction>(reinterpret_cast<void*>(symbol));
    loadedPath = path;
    lastError.clear();
    return true;
}

void ModuleLibrary::unload()
{
    if (handle != nullptr)
        FreeLibrary(static_cast<HMODULE>(handle));
    handle = nullptr;
    entry = nullptr;
}

std::string executableDirectory()
{
    char buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    std::string path(buffer, length < sizeof buffer ? length : 0);
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}

#else

bool ModuleLibrary::load(const std::string& path)
{
    unload();
    // A bare name would make dlopen search the system's library path.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        lastError = "cannot load " + path + (why != nullptr ? std::string(": ") + why : "");
        return false;
    }
    dlerror();
    void* symbol = dlsym(library, "main");
    if (symbol == nullptr) {
        dlclose(library);
        lastError = path + " exports no function named main";
        return false;
    }
    handle = library;
    entry = reinterpret_cast<MainFunction>(symbol);
    loadedPath = path;
    lastError.clear();
    return true;
}

void ModuleLibrary::unload()
{
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
    entry = nullptr;
}

std::string executableDirectory()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

#endif

} // namespace sephost
