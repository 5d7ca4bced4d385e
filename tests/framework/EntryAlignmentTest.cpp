// The entries on a host's stack in every alignment: whether or not the host
// keeps it 16-byte aligned at the call, as the System V convention asks,
// the module's code runs on a stack that is, and every answer is the same.
#include "support/TableRow.h"

#include <sep/ModuleBase.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// How far from a 16-byte boundary a local that the compiler aligns to 16
// lies: 0 when the function was entered on the stack its code expects.
__attribute__((noinline)) uint32_t misalignmentOfStack()
{
    alignas(16) unsigned char slot[16];
    uintptr_t address = reinterpret_cast<uintptr_t>(slot);
    asm volatile("" : "+r"(address)::"memory");
    return static_cast<uint32_t>(address % 16);
}

// Notes the stack's misalignment in one request of each entry.
class AlignmentProbe : public sep::ModuleBase {
public:
    AlignmentProbe()
        : ModuleBase(nullptr)
    {
        setProcessRoutine(&AlignmentProbe::routine);
    }

    bool describeModule(sep::ModuleInfo*) override
    {
        inDispatch = misalignmentOfStack();
        return true;
    }
    void routine(int32_t, int32_t) { inProcess = misalignmentOfStack(); }

    uint32_t inDispatch = 99;
    uint32_t inProcess = 99;
};

// One cdecl call of `entry` with up to six 32-bit arguments, the stack
// `shift` bytes past a 16-byte boundary at the call (0: as the convention asks).
struct ShiftedCall {
    const void* entry;
    uint32_t shift;
    uint32_t arguments[6];
};

uint32_t callShifted(const ShiftedCall& call)
{
    uint32_t result;
    asm volatile("movl %%esp, %%edi\n\t"
                 "andl $-16, %%esp\n\t"
                 "subl $48, %%esp\n\t"
                 "addl 4(%%esi), %%esp\n\t"
                 "movl 8(%%esi), %%eax\n\t"
                 "movl %%eax, 0(%%esp)\n\t"
                 "movl 12(%%esi), %%eax\n\t"
                 "movl %%eax, 4(%%esp)\n\t"
                 "movl 16(%%esi), %%eax\n\t"
                 "movl %%eax, 8(%%esp)\n\t"
                 "movl 20(%%esi), %%eax\n\t"
                 "movl %%eax, 12(%%esp)\n\t"
                 "movl 24(%%esi), %%eax\n\t"
                 "movl %%eax, 16(%%esp)\n\t"
                 "movl 28(%%esi), %%eax\n\t"
                 "movl %%eax, 20(%%esp)\n\t"
                 "call *(%%esi)\n\t"
                 "movl %%edi, %%esp"
                 : "=a"(result)
                 : "S"(&call)
                 : "edi", "ecx", "edx", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4",
                 "xmm5", "xmm6", "xmm7");
    return result;
}

uint32_t word(const void* address) { return reinterpret_cast<uint32_t>(address); }

struct StackShift : septest::Row {
    uint32_t bytes; // past the boundary at the call
};

const StackShift stackShifts[] = {
    {"AsTheConventionAsks", 0},
    {"FourBytesOff", 4},
    {"EightBytesOff", 8},
    {"TwelveBytesOff", 12},
};

class EntryAlignment : public ::testing::TestWithParam<StackShift> { };

TEST_P(EntryAlignment, ModuleCodeRunsOnAnAlignedStack)
{
    const uint32_t shift = GetParam().bytes;
    auto* probe = new AlignmentProbe;
    sep::ModuleDescriptor* descriptor = probe->descriptorAddress();
    sep::ModuleInfo info{};

    const ShiftedCall describe{reinterpret_cast<const void*>(descriptor->dispatchEntry), shift,
        {word(descriptor), sep::DispatchDescribeModule, 0, 0, word(&info), 0}};
    EXPECT_EQ(1u, callShifted(describe));
    EXPECT_EQ(0u, probe->inDispatch);

    const ShiftedCall process{reinterpret_cast<const void*>(descriptor->processEntry), shift,
        {word(descriptor), 0, 16, 0, 0, 0}};
    callShifted(process);
    EXPECT_EQ(0u, probe->inProcess);
    EXPECT_EQ(16u, probe->sampleClock());

    // Close destroys the instance, from whatever stack.
    const ShiftedCall close{reinterpret_cast<const void*>(descriptor->dispatchEntry), shift,
        {word(descriptor), sep::DispatchClose, 0, 0, 0, 0}};
    EXPECT_EQ(1u, callShifted(close));
}

INSTANTIATE_TEST_SUITE_P(
    HostStacks, EntryAlignment, ::testing::ValuesIn(stackShifts), septest::RowName());

} // namespace
