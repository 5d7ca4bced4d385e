// Fault for the texts check: the about text is copied once into storage the
// library keeps on the heap, not in the library's image. It reads the same
// every time; only where it lives is wrong.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#include <cstdlib>
#include <cstring>

namespace {

// Filled at the first description, freed when the library unloads.
struct HeapText {
    char* characters = nullptr;
    ~HeapText() { std::free(characters); }
} aboutCopy;

class AboutTextOnHeapModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    bool describeModule(sep::ModuleInfo* info) override
    {
        TempoDelayModule::describeModule(info);
        if (aboutCopy.characters == nullptr)
            aboutCopy.characters = strdup(info->aboutText);
        info->aboutText = aboutCopy.characters;
        return true;
    }
};

} // namespace

SEP_MODULE_ENTRY(AboutTextOnHeapModule)
