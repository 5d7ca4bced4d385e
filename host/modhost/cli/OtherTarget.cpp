#include "cli/OtherTarget.h"

#include "base/Errors.h"
#include "base/Quoting.h"
#include "cli/CommandLine.h"

#include "host/ModuleLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace modhost {

namespace {

uint32_t little(const unsigned char* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

LibraryTarget libraryTarget(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char head[64] = {};
    if (!file.read(reinterpret_cast<char*>(head), sizeof head))
        return LibraryTarget::Unknown;
    // ELF: 32-bit, little-endian, a shared object, for the 386.
    if (std::memcmp(head,
            "\x7f"
            "ELF",
            4) == 0)
        return head[4] == 1 && head[5] == 1 && little(head + 16, 2) == 3 &&
                little(head + 18, 2) == 3
            ? LibraryTarget::Linux
            : LibraryTarget::Unknown;
    // PE: the DOS header points at "PE\0\0" and the file header, whose
    // machine is the 386.
    if (head[0] != 'M' || head[1] != 'Z')
        return LibraryTarget::Unknown;
    unsigned char pe[6] = {};
    file.seekg(static_cast<std::streamoff>(little(head + 0x3c, 4)));
    if (!file.read(reinterpret_cast<char*>(pe), sizeof pe))
        return LibraryTarget::Unknown;
    return std::memcmp(pe, "PE\0\0", 4) == 0 && little(pe + 4, 2) == 0x14c ? LibraryTarget::Windows
                                                                           : LibraryTarget::Unknown;
}

namespace {

#if defined(_WIN32)
constexpr LibraryTarget OtherTarget = LibraryTarget::Linux;
#else
constexpr LibraryTarget OtherTarget = LibraryTarget::Windows;
#endif

// The word of the command line that is a library of the other target, or
// null. Options and their values are read as words too: a value is never a
// library of the other target but when it is the library.
const std::string* otherTargetWord(const std::vector<std::string>& words)
{
    for (const std::string& word : words) {
        if (!word.empty() && word[0] != '-' && libraryTarget(word) == OtherTarget)
            return &word;
    }
    return nullptr;
}

std::string commandWords(const std::string& command, const std::vector<std::string>& words)
{
    std::string line = command;
    for (const std::string& word : words)
        line += " " + posixQuoted(word);
    return line;
}

#if defined(_WIN32)

// The Unix path of a Windows one, under Wine; empty elsewhere.
std::string unixPath(const std::string& windowsPath)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (ntdll == nullptr || kernel == nullptr ||
        GetProcAddress(ntdll, "wine_get_version") == nullptr)
        return std::string();
    using UnixFileName = char*(CDECL*)(const WCHAR*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    WCHAR wide[MAX_PATH];
    WCHAR full[MAX_PATH];
    if (unixFileName == nullptr ||
        MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH) == 0 ||
        GetFullPathNameW(wide, MAX_PATH, full, nullptr) == 0)
        return std::string();
    char* path = unixFileName(full);
    if (path == nullptr)
        return std::string();
    std::string found = path;
    HeapFree(GetProcessHeap(), 0, path);
    return found;
}

bool isFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The Linux modhost beside this modhost.exe, as a shell under Wine names
// it; empty when there is none or this is not Wine.
std::string linuxModhost()
{
    const std::string here = sephost::executableDirectory();
    for (const char* beside : {"..\\linux-i386\\modhost", "..\\..\\linux-i386\\bin\\modhost"}) {
        if (isFile(here + beside))
            return unixPath(here + beside);
    }
    return std::string();
}

[[noreturn]] void handOver(
    const std::string& library, const std::string& command, const std::vector<std::string>& words)
{
    const std::string program = linuxModhost();
    throw InputError(library +
        " is a Linux library (an i386 ELF shared object), which modhost.exe cannot load; the "
        "Linux modhost runs it:\n  " +
        (program.empty() ? std::string("modhost") : posixQuoted(program)) + " " +
        commandWords(command, words));
}

#else

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool isDirectory(const std::string& path)
{
    struct stat status { };
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// modhost.exe where the tree builds it or the SDK installs it, beside this
// modhost; empty when there is none.
std::string windowsModhost()
{
    const std::string here = sephost::executableDirectory();
    for (const char* beside :
        {"../windows-i686/modhost.exe", "../../windows-i686/bin/modhost.exe"}) {
        const std::string found = realPath(here + beside);
        if (!found.empty() && !isDirectory(found))
            return found;
    }
    return std::string();
}

std::string onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0 && !isDirectory(candidate))
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// What Wine is started with, as the tree's tests start it: no debug
// channels, no offer to install Mono or Gecko into a new prefix, and the
// prefix kept beside modhost.exe when there is one (the tree's build has
// one). What the user's environment sets is kept.
std::vector<std::pair<std::string, std::string>> wineEnvironment(const std::string& program)
{
    std::vector<std::pair<std::string, std::string>> settings;
    const std::string prefix = program.substr(0, program.find_last_of('/') + 1) + "wineprefix";
    if (std::getenv("WINEPREFIX") == nullptr && !program.empty() && isDirectory(prefix))
        settings.emplace_back("WINEPREFIX", prefix);
    if (std::getenv("WINEDEBUG") == nullptr)
        settings.emplace_back("WINEDEBUG", "-all");
    if (std::getenv("WINEDLLOVERRIDES") == nullptr)
        settings.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
    return settings;
}

[[noreturn]] void handOver(
    const std::string& library, const std::string& command, const std::vector<std::string>& words)
{
    const std::string program = windowsModhost();
    const std::string wine = onPath("wine");
    const auto environment = wineEnvironment(program);
    std::string line;
    for (const auto& setting : environment)
        line += setting.first + "=" + posixQuoted(setting.second) + " ";
    line += "wine " + (program.empty() ? std::string("modhost.exe") : posixQuoted(program)) + " " +
        commandWords(command, words);
    const std::string what = library + " is a Windows library (a 32-bit PE DLL)";
    if (program.empty() || wine.empty())
        throw InputError(what +
            ", which the Linux modhost cannot load; modhost.exe runs it under Wine:\n  " + line +
            (program.empty() ? "\n(no modhost.exe beside this modhost: build the windows-i686 "
                               "preset, or install the SDK of both targets)"
                             : "\n(wine is not on PATH)"));
    std::fprintf(stderr, "modhost: %s: running it with modhost.exe under Wine:\n  %s\n",
        what.c_str(), line.c_str());
    std::fflush(stderr);
    for (const auto& setting : environment)
        setenv(setting.first.c_str(), setting.second.c_str(), 1);
    std::vector<std::string> arguments = {"wine", program, command};
    arguments.insert(arguments.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    execv(wine.c_str(), argv.data());
    throw InputError("cannot run " + wine + ": " + std::strerror(errno));
}

#endif

} // namespace

void handOverOtherTarget(const std::string& command, const std::vector<std::string>& words)
{
    if (const std::string* library = otherTargetWord(words))
        handOver(*library, command, words);
}

} // namespace modhost
