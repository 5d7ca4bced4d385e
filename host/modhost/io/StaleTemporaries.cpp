#include "io/StaleTemporaries.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <dirent.h>
#endif

namespace modhost {

namespace {

// Reads the decimal number at `at`, moving past it; false when there is
// none, or one too large to be a process.
bool readNumber(const std::string& text, size_t& at, long& number)
{
    const size_t start = at;
    number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (at - start >= 9)
            return false;
        number = number * 10 + (text[at] - '0');
        ++at;
    }
    return at > start;
}

// The process number in a name of the form the header describes, or 0.
long processOf(const std::string& name, const std::string& prefix, const std::string& suffix)
{
    if (name.size() < prefix.size() + suffix.size() + 1 ||
        name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    size_t at = prefix.size();
    long process = 0;
    if (!readNumber(name, at, process) || process <= 0)
        return 0;
    if (at < name.size() && name[at] == '-') {
        long serial = 0;
        ++at;
        if (!readNumber(name, at, serial))
            return 0;
    }
    return name.compare(at, std::string::npos, suffix) == 0 ? process : 0;
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
#if defined(_WIN32)
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
#else
    DIR* opened = opendir(folder.c_str());
    if (opened == nullptr)
        return names;
    while (const dirent* entry = readdir(opened))
        names.push_back(entry->d_name);
    closedir(opened);
#endif
    return names;
}

} // namespace

bool processRuns(long process)
{
#if defined(_WIN32)
    HANDLE handle =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool runs = !GetExitCodeProcess(handle, &code) || code == STILL_ACTIVE;
    CloseHandle(handle);
    return runs;
#else
    return kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
#endif
}

std::vector<std::string> staleTemporaries(
    const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::vector<std::string> stale;
    for (const std::string& name : namesIn(folder)) {
        const long process = processOf(name, prefix, suffix);
        if (process != 0 && !processRuns(process))
            stale.push_back(name);
    }
    return stale;
}

} // namespace modhost
