// A module that closes standard output and standard error when it loads
// (with HOSTILE_ALL every descriptor up to 255, each then opened again on a
// file of its own), and prints on both in every process call: whatever file
// takes those descriptors afterwards gets its prints.
#include "Hostile.h"
#include <sep/Entry.h>

#include <cstdio>
#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#define close _close
#define open _open
#else
#include <unistd.h>
#endif

namespace {

struct CloseAtLoad {
    CloseAtLoad()
    {
#if HOSTILE_ALL
        for (int descriptor = 0; descriptor < 256; ++descriptor)
            close(descriptor);
        // Descriptors 0 to 2 and the ones modhost held, on the module's own
        // file: whatever modhost writes there now lands in it.
        const char* sink = std::getenv("SEP_HOSTILE_SINK");
        for (int descriptor = 0; sink != nullptr && descriptor < 16; ++descriptor)
            open(sink, O_WRONLY | O_CREAT | O_APPEND, 0644);
#else
        close(1);
        close(2);
#endif
    }
} closeAtLoad;

void print()
{
    std::fputs("hostile module: a line on standard output\n", stdout);
    std::fflush(stdout);
    std::fputs("hostile module: a line on standard error\n", stderr);
    std::fflush(stderr);
}

using ClosesDescriptorsModule = hostile::Module<print>;

} // namespace

SEP_MODULE_ENTRY(ClosesDescriptorsModule)
