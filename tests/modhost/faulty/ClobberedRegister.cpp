// Fault for the ABI check: the process entry returns with edi, a register
// the caller expects to keep, overwritten. The entry is a small assembly
// wrapper around the real one, installed in the descriptor.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

namespace {

__attribute__((used, force_align_arg_pointer)) void SEP_CDECL forwardProcess(
    sep::ModuleDescriptor* descriptor, int32_t offset,
    int32_t frames) __asm__("faultyForwardProcess");

void SEP_CDECL forwardProcess(sep::ModuleDescriptor* descriptor, int32_t offset, int32_t frames)
{
    descriptor->instance->processWithEvents(offset, frames);
}

} // namespace

extern "C" void SEP_CDECL clobberingProcessEntry(sep::ModuleDescriptor* descriptor, int32_t offset,
    int32_t frames) __asm__("faultyClobberingProcessEntry");

// The three arguments pushed again in order, the real entry called, and edi
// left holding a marker on return.
__asm__(".text\n"
        ".p2align 4\n"
        "faultyClobberingProcessEntry:\n"
        "    pushl 12(%esp)\n"
        "    pushl 12(%esp)\n"
        "    pushl 12(%esp)\n"
        "    call faultyForwardProcess\n"
        "    addl $12, %esp\n"
        "    movl $0x0BADF00D, %edi\n"
        "    ret\n");

namespace {

class ClobberedRegisterModule : public sep::TempoDelayModule {
public:
    explicit ClobberedRegisterModule(sep::HostCallback callback)
        : TempoDelayModule(callback)
    {
        descriptorAddress()->processEntry = &clobberingProcessEntry;
    }
};

} // namespace

SEP_MODULE_ENTRY(ClobberedRegisterModule)
