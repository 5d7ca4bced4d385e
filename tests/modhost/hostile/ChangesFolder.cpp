// A module that changes the process's current folder when it loads, to
// SEP_HOSTILE_FOLDER (the root when it is not set): relative paths a host
// resolves afterwards lead elsewhere.
#include "Hostile.h"
#include <sep/Entry.h>

#include <cstdlib>

#if defined(_WIN32)
#include <direct.h>
#define chdir _chdir
#else
#include <unistd.h>
#endif

namespace {

struct ChangeAtLoad {
    ChangeAtLoad()
    {
        const char* folder = std::getenv("SEP_HOSTILE_FOLDER");
        const int ignored = chdir(folder != nullptr ? folder : "/");
        (void)ignored;
    }
} changeAtLoad;

class ChangesFolderModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;
};

} // namespace

SEP_MODULE_ENTRY(ChangesFolderModule)
