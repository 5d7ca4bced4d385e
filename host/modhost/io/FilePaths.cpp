#include "io/FilePaths.h"

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace modhost {

namespace {

std::string startDirectory;

#if defined(_WIN32)
bool isSeparator(char c) { return c == '\\' || c == '/'; }
#else
bool isSeparator(char c) { return c == '/'; }
#endif

} // namespace

void rememberStartDirectory()
{
#if defined(_WIN32)
    char buffer[MAX_PATH + 1];
    const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    if (length > 0 && length < sizeof buffer)
        startDirectory.assign(buffer, length);
#else
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) != nullptr)
        startDirectory = buffer;
#endif
}

std::string absolutePath(const std::string& path)
{
    if (path.empty() || path == "-" || startDirectory.empty())
        return path;
#if defined(_WIN32)
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (drive && path.size() >= 3 && isSeparator(path[2]))
        return path; // C:\...
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
        return path; // \\server\share
    if (isSeparator(path[0]))
        return startDirectory.substr(0, 2) + path; // the root of the start's drive
    if (drive)
        return path; // C:name, relative to that drive's own folder: left to the system
#else
    if (path[0] == '/')
        return path;
#endif
    const bool ends = isSeparator(startDirectory.back());
#if defined(_WIN32)
    return startDirectory + (ends ? "" : "\\") + path;
#else
    return startDirectory + (ends ? "" : "/") + path;
#endif
}

std::string folderOf(const std::string& absolute)
{
    size_t slash = absolute.size();
    while (slash > 0 && !isSeparator(absolute[slash - 1]))
        --slash;
    if (slash == 0)
        return ".";
    // The root keeps its separator.
    size_t end = slash - 1;
    while (end > 0 && isSeparator(absolute[end - 1]))
        --end;
#if defined(_WIN32)
    if (end == 2 && absolute[1] == ':')
        return absolute.substr(0, 3);
#endif
    return end == 0 ? absolute.substr(0, 1) : absolute.substr(0, end);
}

std::string lastComponent(const std::string& path)
{
    size_t slash = path.size();
    while (slash > 0 && !isSeparator(path[slash - 1]))
        --slash;
    return path.substr(slash);
}

#if defined(_WIN32)

FileIdentity identityOf(const std::string& path)
{
    FileIdentity identity;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        identity.exists = attributes != INVALID_FILE_ATTRIBUTES;
        identity.folder = identity.exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return identity;
    }
    identity.exists = true;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information)) {
        identity.folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        identity.regular = !identity.folder;
        identity.device = information.dwVolumeSerialNumber;
        identity.file =
            (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    }
    CloseHandle(file);
    return identity;
}

#else

FileIdentity identityOf(const std::string& path)
{
    FileIdentity identity;
    struct stat information { };
    if (stat(path.c_str(), &information) != 0)
        return identity;
    identity.exists = true;
    identity.regular = S_ISREG(information.st_mode);
    identity.folder = S_ISDIR(information.st_mode);
    identity.device = static_cast<uint64_t>(information.st_dev);
    identity.file = static_cast<uint64_t>(information.st_ino);
    return identity;
}

#endif

bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.exists && b.exists && (a.device != 0 || a.file != 0) && a.device == b.device &&
        a.file == b.file;
}

} // namespace modhost
