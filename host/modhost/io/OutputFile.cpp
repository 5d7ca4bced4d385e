#include "io/OutputFile.h"

#include "cli/CommandLine.h"

#include <cerrno>
#include <cstring>

namespace modhost {

OutputFile::OutputFile(const std::string& path) : name(path)
{
    file = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw OutputError(path + ": cannot be written: " + std::strerror(errno));
}

OutputFile::~OutputFile()
{
    if (file != nullptr && file != stdout)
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
    if (closing == stdout) {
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
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw OutputError(std::string("standard output: cannot be written: ") +
                          std::strerror(errno != 0 ? errno : EIO));
}

} // namespace modhost
