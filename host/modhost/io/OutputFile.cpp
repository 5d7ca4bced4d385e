#include "io/OutputFile.h"

#include "base/Errors.h"
#include "io/FilePaths.h"
#include "io/StaleTemporaries.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace modhost {

namespace {

FILE* ownOutput = nullptr; // set by separateModuleOutput
FILE* ownMessages = nullptr;

#if defined(_WIN32)
int currentProcess() { return _getpid(); }
#else
int currentProcess() { return getpid(); }
#endif

// The temporary files of modhost's process, for removal from a signal
// handler: a list that only grows, each entry switched off when its file is
// committed or removed.
struct Temporary {
    char path[4096];
    bool folder = false;
    std::atomic<bool> active{false};
    Temporary* next = nullptr;
};
std::atomic<Temporary*> temporaries{nullptr};
std::atomic<int> temporariesOwner{0};

Temporary* registerTemporary(const std::string& path, bool folder = false)
{
    auto* entry = new Temporary;
    std::snprintf(entry->path, sizeof entry->path, "%s", path.c_str());
    entry->folder = folder;
    entry->active = true;
    entry->next = temporaries.load();
    temporariesOwner = currentProcess();
    temporaries = entry;
    return entry;
}

void unregisterTemporary(const std::string& path)
{
    for (Temporary* entry = temporaries.load(); entry != nullptr; entry = entry->next) {
        if (entry->active && path == entry->path)
            entry->active = false;
    }
}

struct Protected {
    FileIdentity identity;
    std::string what;
};
std::vector<Protected> protectedFiles;

// What a descriptor is now, to learn whether a module closed it or put
// another file in its place.
struct DescriptorIdentity {
    bool known = false;
    uint64_t device = 0;
    uint64_t file = 0;
};

DescriptorIdentity identityOfDescriptor(FILE* stream)
{
    DescriptorIdentity identity;
    if (stream == nullptr)
        return identity;
#if defined(_WIN32)
    // The file itself where it is one (volume and index), else the handle: a
    // descriptor the module closed and the runtime gave another file has
    // another handle.
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1)
        return identity;
    BY_HANDLE_FILE_INFORMATION information{};
    identity.known = true;
    if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &information)) {
        identity.device = information.dwVolumeSerialNumber;
        identity.file =
            (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    } else {
        identity.file = static_cast<uint64_t>(handle);
    }
    return identity;
#else
    struct stat information { };
    if (fstat(fileno(stream), &information) != 0)
        return identity;
    identity.known = true;
    identity.device = static_cast<uint64_t>(information.st_dev);
    identity.file = static_cast<uint64_t>(information.st_ino);
    return identity;
#endif
}

bool stillTheSame(FILE* stream, const DescriptorIdentity& before)
{
    if (!before.known)
        return true;
    const DescriptorIdentity now = identityOfDescriptor(stream);
    return now.known && now.device == before.device && now.file == before.file;
}

DescriptorIdentity ownOutputIdentity;

const char ReplacedDescriptor[] =
    "the module closed modhost's descriptor for it, or put another file in its place";

// Where the temporary files of `target` are named: beside it, the name
// PREFIX PID "-" N ".tmp", unique to the process and the file.
std::string temporaryPrefix(const std::string& target)
{
    std::string base = lastComponent(target);
    if (base.size() > 160)
        base.resize(160);
#if defined(_WIN32)
    return base + ".modhost-";
#else
    return "." + base + ".modhost-";
#endif
}

const char TemporarySuffix[] = ".tmp";

std::string inFolder(std::string folder, const std::string& name)
{
#if defined(_WIN32)
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
#else
    if (folder.back() != '/')
        folder += '/';
#endif
    return folder + name;
}

std::string temporaryBeside(const std::string& target)
{
    static unsigned serial = 0;
    return inFolder(folderOf(target),
        temporaryPrefix(target) + std::to_string(currentProcess()) + "-" +
            std::to_string(++serial) + TemporarySuffix);
}

// What a modhost that could not clean up left for the same target.
void removeStaleTemporaries(const std::string& target)
{
    const std::string folder = folderOf(target);
    for (const std::string& name :
        staleTemporaries(folder, temporaryPrefix(target), TemporarySuffix))
        std::remove(inFolder(folder, name).c_str());
}

#if !defined(_WIN32)
// A file without a name can be given one through /proc only.
bool unnamedFilesCanBeLinked()
{
    static const bool canBe = access("/proc/self/fd", X_OK) == 0;
    return canBe;
}

std::string descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }
#endif

#if !defined(_WIN32)
// The file a symbolic link leads to, so that the link stays a link.
std::string followLinks(const std::string& path)
{
    struct stat information { };
    if (lstat(path.c_str(), &information) != 0 || !S_ISLNK(information.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}
#endif

} // namespace

void protectFromOutputs(const std::string& path, const std::string& what)
{
    const FileIdentity identity = identityOf(absolutePath(path));
    if (identity.exists)
        protectedFiles.push_back({identity, what});
}

namespace {

// Removes `name` (in the folder `parent`), and when it is a folder all it
// holds, `depth` levels down. Only system calls on Linux: it runs in
// signal handlers.
#if defined(_WIN32)
void removeTree(const char* path, int depth)
{
    if (DeleteFileA(path) || depth == 0)
        return;
    char pattern[MAX_PATH + 4];
    std::snprintf(pattern, sizeof pattern, "%s\\*", path);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0)
                continue;
            char inside[MAX_PATH + 1];
            std::snprintf(inside, sizeof inside, "%s\\%s", path, found.cFileName);
            removeTree(inside, depth - 1);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path);
}
#else
void removeTreeAt(int parent, const char* name, int depth)
{
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT || depth == 0)
        return;
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    // Entries removed while the folder is read may hide others from the
    // same reading: a few readings, until one finds nothing.
    for (int reading = 0; reading < 4; ++reading) {
        lseek(folder, 0, SEEK_SET);
        bool found = false;
        char entries[2048];
        for (;;) {
            const long got = syscall(SYS_getdents64, folder, entries, sizeof entries);
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const char* inside = entry->d_name;
                if (inside[0] == '.' &&
                    (inside[1] == '\0' || (inside[1] == '.' && inside[2] == '\0')))
                    continue;
                found = true;
                removeTreeAt(folder, inside, depth - 1);
            }
        }
        if (!found)
            break;
    }
    ::close(folder);
    unlinkat(parent, name, AT_REMOVEDIR);
}
#endif

// A bundle's folder holds files, not folders; a bound all the same.
constexpr int DeepestTemporaryFolder = 8;

} // namespace

void removeTemporaryOutputs()
{
    if (temporariesOwner.load() != currentProcess())
        return;
    for (Temporary* entry = temporaries.load(); entry != nullptr; entry = entry->next) {
        if (!entry->active.exchange(false))
            continue;
#if defined(_WIN32)
        removeTree(entry->path, entry->folder ? DeepestTemporaryFolder : 0);
#else
        removeTreeAt(AT_FDCWD, entry->path, entry->folder ? DeepestTemporaryFolder : 0);
#endif
    }
}

void holdTemporaryPath(const std::string& path, bool folder) { registerTemporary(path, folder); }

void releaseTemporaryPath(const std::string& path) { unregisterTemporary(path); }

FILE* reportStream() { return ownOutput != nullptr ? ownOutput : stdout; }

FILE* messageStream() { return ownMessages != nullptr ? ownMessages : stderr; }

intptr_t messageChannel()
{
#if defined(_WIN32)
    return ownMessages != nullptr ? _get_osfhandle(_fileno(ownMessages))
                                  : reinterpret_cast<intptr_t>(GetStdHandle(STD_ERROR_HANDLE));
#else
    return ownMessages != nullptr ? fileno(ownMessages) : STDERR_FILENO;
#endif
}

void fillStandardDescriptors()
{
#if !defined(_WIN32)
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
#endif
}

void separateModuleOutput()
{
    if (ownOutput != nullptr)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(_WIN32)
    const int own = _dup(_fileno(stdout));
    const int messages = _dup(_fileno(stderr));
    if (own < 0 || messages < 0)
        return;
    _setmode(own, _O_BINARY);
    _setmode(messages, _O_BINARY);
    ownOutput = _fdopen(own, "wb");
    ownMessages = _fdopen(messages, "wb");
    // The C runtime's stream and the handle both: a module may use either.
    _dup2(_fileno(stderr), _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
#else
    const int own = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int messages = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (own < 0 || messages < 0)
        return;
    ownOutput = fdopen(own, "w");
    ownMessages = fdopen(messages, "w");
    dup2(STDERR_FILENO, STDOUT_FILENO);
#endif
    if (ownMessages != nullptr)
        std::setvbuf(ownMessages, nullptr, _IONBF, 0);
    ownOutputIdentity = identityOfDescriptor(ownOutput);
}

namespace {

// A target that is a device or a pipe is written directly; a folder is not
// written at all.
bool writtenDirectly(const FileIdentity& identity) { return identity.exists && !identity.regular; }

} // namespace

OutputFile::OutputFile(const std::string& path)
    : name(path)
    , target(absolutePath(path))
{
    if (path == "-") {
        file = reportStream();
        toStandardOutput = true;
        return;
    }
#if !defined(_WIN32)
    target = followLinks(target);
#endif
    const FileIdentity identity = identityOf(target);
    for (const Protected& file : protectedFiles) {
        if (sameFile(identity, file.identity))
            throw UsageError(path + " is " + file.what + " itself: modhost does not write over it");
    }
    if (identity.folder)
        throw OutputError(path + ": cannot be written: it is a folder");
    if (writtenDirectly(identity)) {
#if defined(_WIN32)
        file = std::fopen(target.c_str(), "wb");
#else
        file = std::fopen(target.c_str(), "wbe");
#endif
        if (file == nullptr)
            throw OutputError(path + ": cannot be written: " + std::strerror(errno));
        return;
    }
    removeStaleTemporaries(target);
    const std::string beside = temporaryBeside(target);
#if defined(_WIN32)
    HANDLE handle = CreateFileA(beside.c_str(), GENERIC_WRITE | DELETE,
        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const int error = code == ERROR_ACCESS_DENIED ? EACCES
            : code == ERROR_PATH_NOT_FOUND            ? ENOENT
            : code == ERROR_DISK_FULL                 ? ENOSPC
                                                      : EIO;
        throw OutputError(path + ": cannot be written: " + std::strerror(error));
    }
    temporary = beside;
    registerTemporary(temporary);
    // Marked for deletion until commit(): the system deletes it with the
    // last handle, however modhost ends.
    FILE_DISPOSITION_INFO deleted{TRUE};
    kind = SetFileInformationByHandle(handle, FileDispositionInfo, &deleted, sizeof deleted)
        ? Kind::Vanishing
        : Kind::Named;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    file = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
#else
    // Without a name until commit(), where the file system allows that.
    int descriptor = unnamedFilesCanBeLinked()
        ? open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
        : -1;
    if (descriptor >= 0) {
        kind = Kind::Vanishing;
    } else {
        descriptor = open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0)
            throw OutputError(path + ": cannot be written: " + std::strerror(errno));
        kind = Kind::Named;
        temporary = beside;
        registerTemporary(temporary);
    }
    // A file that is replaced keeps its permissions.
    struct stat earlier { };
    if (identity.exists && stat(target.c_str(), &earlier) == 0)
        fchmod(descriptor, earlier.st_mode & 07777);
    file = fdopen(descriptor, "wb");
#endif
    if (file == nullptr) {
        const int error = errno;
        discard();
        throw OutputError(path + ": cannot be written: " + std::strerror(error));
    }
    const DescriptorIdentity opened = identityOfDescriptor(file);
    identityKnown = opened.known;
    device = opened.device;
    fileIndex = opened.file;
}

OutputFile::~OutputFile()
{
    if (!toStandardOutput && file != nullptr)
        std::fclose(file);
    file = nullptr;
    discard();
}

void OutputFile::closeKeeper()
{
    if (keeper == -1)
        return;
#if defined(_WIN32)
    CloseHandle(reinterpret_cast<HANDLE>(keeper));
#else
    ::close(static_cast<int>(keeper));
#endif
    keeper = -1;
}

void OutputFile::discard()
{
    closeKeeper();
    if (temporary.empty())
        return;
    unregisterTemporary(temporary);
    std::remove(temporary.c_str());
    temporary.clear();
}

bool OutputFile::stillUnnamed() const
{
#if defined(_WIN32)
    return true;
#else
    // A file without a name that the module closed is gone, and the system
    // may give its number to the next file made: a file with a name in its
    // place is not ours.
    struct stat information { };
    return kind != Kind::Vanishing ||
        (fstat(fileno(file), &information) == 0 && information.st_nlink == 0);
#endif
}

void OutputFile::keepOpen()
{
#if defined(_WIN32)
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(),
            reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), GetCurrentProcess(), &copy, 0,
            FALSE, DUPLICATE_SAME_ACCESS))
        fail(EIO);
    keeper = reinterpret_cast<intptr_t>(copy);
#else
    const int copy = fcntl(fileno(file), F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        fail(errno);
    keeper = copy;
#endif
}

void OutputFile::makePermanent()
{
#if defined(_WIN32)
    FILE_DISPOSITION_INFO kept{FALSE};
    if (!SetFileInformationByHandle(
            reinterpret_cast<HANDLE>(keeper), FileDispositionInfo, &kept, sizeof kept))
        fail(EIO);
#else
    // A name beside the target, from which the rename puts it in place; a
    // modhost ended between the two leaves it to the next run's sweep.
    const std::string beside = temporaryBeside(target);
    registerTemporary(beside);
    if (linkat(AT_FDCWD, descriptorPath(static_cast<int>(keeper)).c_str(), AT_FDCWD, beside.c_str(),
            AT_SYMLINK_FOLLOW) != 0) {
        const int error = errno;
        unregisterTemporary(beside);
        fail(error);
    }
    temporary = beside;
#endif
    closeKeeper();
}

void OutputFile::fail(int error)
{
    const std::string shown = name == "-" ? std::string("standard output") : name;
    if (!toStandardOutput && file != nullptr)
        std::fclose(file);
    file = nullptr;
    discard();
    failure = shown + ": cannot be written: " + std::strerror(error != 0 ? error : EIO);
    throw OutputError(failure);
}

void OutputFile::write(const void* bytes, size_t count)
{
    // Once a write failed, the command is ending with that error: what is
    // written on the way out (a session's close) goes nowhere.
    if (!failure.empty())
        return;
    if (file == nullptr)
        fail(EBADF);
    errno = 0;
    if (count > 0 && std::fwrite(bytes, 1, count, file) != count)
        fail(errno);
}

void OutputFile::writeAt(uint64_t offset, const void* bytes, size_t count)
{
    if (file == nullptr || !rewritable())
        fail(EBADF);
    errno = 0;
#if defined(_WIN32)
    const bool placed =
        std::fflush(file) == 0 && _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    const bool placed =
        std::fflush(file) == 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    if (!placed || std::fwrite(bytes, 1, count, file) != count)
        fail(errno);
#if defined(_WIN32)
    const bool back = std::fflush(file) == 0 && _fseeki64(file, 0, SEEK_END) == 0;
#else
    const bool back = std::fflush(file) == 0 && fseeko(file, 0, SEEK_END) == 0;
#endif
    if (!back)
        fail(errno);
}

void OutputFile::finish()
{
    if (finished)
        return;
    if (!failure.empty())
        throw OutputError(failure);
    if (file == nullptr)
        fail(EBADF);
    errno = 0;
    if (toStandardOutput) {
        if (std::fflush(file) != 0 || std::ferror(file))
            fail(errno);
        if (!stillTheSame(file, ownOutputIdentity))
            throw OutputError(std::string("standard output: ") + ReplacedDescriptor);
        finished = true;
        return;
    }
    if (identityKnown && (!stillTheSame(file, {true, device, fileIndex}) || !stillUnnamed())) {
        // Not ours to close any more.
        file = nullptr;
        discard();
        throw OutputError(name + ": " + ReplacedDescriptor);
    }
    bool failed = std::fflush(file) != 0 || std::ferror(file);
    int error = errno;
    if (!failed && rewritable()) {
        // On the disk before it takes the earlier file's place.
#if defined(_WIN32)
        failed = _commit(_fileno(file)) != 0;
#else
        failed = fsync(fileno(file)) != 0 && errno != EINVAL;
#endif
        error = errno;
    }
    // Until commit() a Vanishing file lives through this second descriptor.
    if (!failed && kind == Kind::Vanishing)
        keepOpen();
    FILE* closing = file;
    file = nullptr;
    if (std::fclose(closing) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed)
        fail(error);
    finished = true;
}

void OutputFile::commit()
{
    finish();
    if (kind == Kind::Direct || (temporary.empty() && keeper == -1))
        return;
    if (kind == Kind::Vanishing)
        makePermanent();
#if defined(_WIN32)
    bool moved = MoveFileExA(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    // A file another program holds open without letting it be replaced
    // (most readers do) cannot take the new one's place; it is written over
    // instead, as before temporary files, the whole new file being there.
    if (!moved && CopyFileA(temporary.c_str(), target.c_str(), FALSE) != FALSE) {
        DeleteFileA(temporary.c_str());
        moved = true;
    }
    const int error = moved ? 0 : (GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO);
#else
    const bool moved = std::rename(temporary.c_str(), target.c_str()) == 0;
    const int error = errno;
#endif
    if (!moved)
        fail(error);
    unregisterTemporary(temporary);
    temporary.clear();
}

void finishStandardOutput()
{
    errno = 0;
    FILE* own = reportStream();
    if (std::fflush(own) != 0 || std::ferror(own))
        throw OutputError(std::string("standard output: cannot be written: ") +
            std::strerror(errno != 0 ? errno : EIO));
    if (own == ownOutput && !stillTheSame(own, ownOutputIdentity))
        throw OutputError(std::string("standard output: ") + ReplacedDescriptor);
}

} // namespace modhost
