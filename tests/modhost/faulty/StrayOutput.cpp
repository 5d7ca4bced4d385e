// A nuisance to a host's reports: the module prints on standard output when
// it opens (every check opens it), and its texts hold bytes that are not
// UTF-8 and control characters (which fail text-formats, the one rule it
// breaks). Every report modhost writes about it must still parse.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

#include <cstdio>

namespace {

class StrayOutputModule : public sep::TempoDelayModule {
public:
    using TempoDelayModule::TempoDelayModule;

    void open() override
    {
        std::fputs("{stray output from open\n", stdout);
        std::fflush(stdout);
        TempoDelayModule::open();
    }

    bool describeModule(sep::ModuleInfo* info) override
    {
        TempoDelayModule::describeModule(info);
        info->name = "Stray \xff\xfe name";
        info->aboutText = "about \x01\x1b[31m \xc3\x28 text";
        return true;
    }
};

} // namespace

SEP_MODULE_ENTRY(StrayOutputModule)
