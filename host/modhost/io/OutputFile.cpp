#include "io/OutputFile.h"

#include "base/Errors.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace modhost {

namespace {

FILE* ownOutput = nullptr; // set by separateModuleOutput

} // namespace

FILE* reportStream() { return ownOutput != nullptr ? ownOutput : stdout; }

void separateModuleOutput()
{
    if (ownOutput != nullptr)
        return;
    std::fflush(stdout);
#if defined(_WIN32)
    const int own = _dup(_fileno(stdout));
    if (own < 0)
        return;
    _setmode(own, _O_BINARY);
    ownOutput = _fdopen(own, "wb");
    // The C runtime's stream and the handle both: a module may use either.
    _dup2(_fileno(stderr), _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
#else
    const int own = dup(STDOUT_FILENO);
    if (own < 0)
        return;
    ownOutput = fdopen(own, "w");
    dup2(STDERR_FILENO, STDOUT_FILENO);
#endif
}

OutputFile::OutputFile(const std::string& path)
    : name(path)
{
    file = path == "-" ? reportStream() : std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw OutputError(path + ": cannot be written: " + std::strerror(errno));
}

OutputFile::~OutputFile()
{
    if (file != nullptr && file != reportStream())
        std::fclose(file);
}

void OutputFile::fail(int error) const
{
    const std::string shown = name == "-" ? std::string("standard output") : name;
    throw OutputError(shown + ": cannot be written: " + std::strerror(error != 0 ? error : EIO));
}

void OutputFile::write(const void* bytes, size_t count)
{
    if (file == nullptr)
        fail(EBADF);
    errno = 0;
    if (count > 0 && std::fwrite(bytes, 1, count, file) != count)
        fail(errno);
}

void OutputFile::close()
{
    if (file == nullptr)
        return;
    FILE* closing = file;
    file = nullptr;
    errno = 0;
    if (closing == reportStream()) {
        if (std::fflush(closing) != 0 || std::ferror(closing))
            fail(errno);
        return;
    }
    const bool failed = std::fflush(closing) != 0 || std::ferror(closing);
    const int error = errno;
    if (std::fclose(closing) != 0 || failed)
        fail(failed ? error : errno);
}

void finishStandardOutput()
{
    errno = 0;
    FILE* own = reportStream();
    if (std::fflush(own) != 0 || std::ferror(own))
        throw OutputError(std::string("standard output: cannot be written: ") +
            std::strerror(errno != 0 ? errno : EIO));
}

} // namespace modhost
