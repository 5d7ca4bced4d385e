#include "ModuleLibrary.h"

#include <sep/abi/LibraryMark.h>

#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace sephost {

ModuleLibrary::~ModuleLibrary() { unload(); }

namespace {

// Why a library exports no main, as far as its file tells: one built on the
// framework most likely lacks the line that defines the export.
std::string noMainError(const std::string& path, const std::string& shown)
{
    std::string error = shown + " exports no function named main";
    std::ifstream file(path, std::ios::binary);
    const std::string bytes(
        (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.find(sep::LibraryMark) != std::string::npos)
        error += " (is `SEP_MODULE_ENTRY(YourModule)` missing?)";
    return error;
}

} // namespace

#if defined(_WIN32)

namespace {

// The system's text for an error code, without its line break.
std::string systemText(DWORD code)
{
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 &&
        (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        --length;
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    // Some texts leave a place for the file's name.
    const size_t insert = message.find("%1");
    if (insert != std::string::npos)
        message.replace(insert, 2, "the library");
    return message;
}

} // namespace

// The library's main, once the library is loaded; `path` names it in errors.
bool ModuleLibrary::take(void* module, const std::string& path, const std::string& shown)
{
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(module), "main");
    if (symbol == nullptr) {
        FreeLibrary(static_cast<HMODULE>(module));
        lastError = noMainError(path, shown);
        return false;
    }
    handle = module;
    entry = reinterpret_cast<MainFunction>(reinterpret_cast<void*>(symbol));
    loadedPath = path;
    lastError.clear();
    return true;
}

bool ModuleLibrary::load(const std::string& path, const std::string& shownAs)
{
    unload();
    const std::string& shown = shownAs.empty() ? path : shownAs;
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        const DWORD code = GetLastError();
        lastError = "cannot load " + shown + ": " + systemText(code) + " (error " +
            std::to_string(code) + ")";
        return false;
    }
    return take(module, path, shown);
}

bool ModuleLibrary::load(const std::wstring& path)
{
    unload();
    // The path in UTF-8 for the messages.
    std::string name(static_cast<size_t>(WideCharToMultiByte(
                         CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, path.c_str(), -1, &name[0], static_cast<int>(name.size()), nullptr, nullptr);
    if (!name.empty())
        name.pop_back();
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        const DWORD code = GetLastError();
        lastError = "cannot load " + name + ": " + systemText(code) + " (error " +
            std::to_string(code) + ")";
        return false;
    }
    return take(module, name, name);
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

bool ModuleLibrary::load(const std::string& path, const std::string& shownAs)
{
    unload();
    const std::string& shown = shownAs.empty() ? path : shownAs;
    // A bare name would make dlopen search the system's library path.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // The loader's reason starts with the name it was given: the path
        // is said once, in front.
        const char* reason = dlerror();
        std::string why = reason != nullptr ? reason : "";
        if (why.compare(0, name.size() + 2, name + ": ") == 0)
            why.erase(0, name.size() + 2);
        lastError = "cannot load " + shown + (why.empty() ? "" : ": " + why);
        return false;
    }
    dlerror();
    void* symbol = dlsym(library, "main");
    if (symbol == nullptr) {
        dlclose(library);
        lastError = noMainError(path, shown);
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
