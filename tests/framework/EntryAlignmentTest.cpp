// The entries on a host's stack in every alignment: whether or not the host
// keeps it 16-byte aligned at the call, as the System V convention asks,
// the module's code runs on a stack that is, and every answer is the same.
#include "support/TableRow.h"

#include <sep/Entry.h>
#include <sep/ModuleBase.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

// Notes the stack's misalignment where a data event is applied, and the
// words of the ones it was given.
class DataProbe : public sep::ModuleBase {
public:
    explicit DataProbe(sep::HostCallback callback)
        : ModuleBase(callback)
    {
    }
    void onDataEvent(uint32_t, int32_t word, uint16_t) override
    {
        inEvent = misalignmentOfStack();
        words.push_back(word);
    }

    uint32_t inEvent = 99;
    std::vector<int32_t> words;
};

// The same, keeping a count of the requests its own dispatch was given.
class DispatchCounter : public DataProbe {
public:
    using DataProbe::DataProbe;
    int32_t dispatch(
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number) override
    {
        if (opcode == sep::DispatchQueueEvent)
            ++queueRequests;
        return DataProbe::dispatch(opcode, index, value, pointer, number);
    }

    int32_t queueRequests = 0;
};

// A dispatch of its own that the outside cannot name, and a second member of
// that name: such classes build through createModule and keep the entry that
// calls dispatch.
class PrivateDispatch : public DispatchCounter {
public:
    using DispatchCounter::DispatchCounter;

private:
    int32_t dispatch(
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number) override
    {
        return DispatchCounter::dispatch(opcode, index, value, pointer, number);
    }
};

class OverloadedDispatch : public DataProbe {
public:
    using DataProbe::DataProbe;
    using DataProbe::dispatch;
    int32_t dispatch(int32_t opcode) { return dispatch(opcode, 0, 0, 0, 0.0f); }
};

static_assert(sep::KeepsBaseDispatch<DataProbe>::value, "keeps the base's dispatch");
static_assert(!sep::KeepsBaseDispatch<DispatchCounter>::value, "has a dispatch of its own");
static_assert(!sep::KeepsBaseDispatch<PrivateDispatch>::value, "has one the outside cannot name");
static_assert(!sep::KeepsBaseDispatch<OverloadedDispatch>::value, "has two of that name");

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

// A dispatch request through the descriptor's entry, from a stack `shift`
// bytes off the boundary.
uint32_t requestShifted(sep::ModuleDescriptor* descriptor, uint32_t shift, int32_t opcode,
    const void* pointer = nullptr)
{
    return callShifted({reinterpret_cast<const void*>(descriptor->dispatchEntry), shift,
        {word(descriptor), static_cast<uint32_t>(opcode), 0, 0, word(pointer), 0}});
}

// A process call of `frames` frames through the descriptor's entry, from a
// stack `shift` bytes off the boundary.
void processShifted(sep::ModuleDescriptor* descriptor, uint32_t shift, uint32_t frames)
{
    callShifted({reinterpret_cast<const void*>(descriptor->processEntry), shift,
        {word(descriptor), 0, frames, 0, 0, 0}});
}

// A dispatch request from the caller's own stack.
int32_t request(DataProbe& probe, int32_t opcode, const void* pointer = nullptr)
{
    sep::ModuleDescriptor* descriptor = probe.descriptorAddress();
    return descriptor->dispatchEntry(
        descriptor, opcode, 0, 0, reinterpret_cast<intptr_t>(pointer), 0.0f);
}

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

    EXPECT_EQ(1u, requestShifted(descriptor, shift, sep::DispatchDescribeModule, &info));
    EXPECT_EQ(0u, probe->inDispatch);

    processShifted(descriptor, shift, 16);
    EXPECT_EQ(0u, probe->inProcess);
    EXPECT_EQ(16u, probe->sampleClock());

    // Close destroys the instance, from whatever stack.
    EXPECT_EQ(1u, requestShifted(descriptor, shift, sep::DispatchClose));
}

// A class that keeps the base's dispatch gets a dispatch entry that queues
// events itself: from any stack it queues, allocating for the first events,
// and the events are applied as from the generic entry.
template <class Module> DataProbe* createdProbe()
{
    sep::ModuleDescriptor* descriptor = sep::createModule<Module>(nullptr);
    return static_cast<DataProbe*>(descriptor->instance);
}

TEST_P(EntryAlignment, CreatedModulesQueueFromEveryStack)
{
    const uint32_t shift = GetParam().bytes;
    DataProbe* probe = createdProbe<DataProbe>();
    sep::ModuleDescriptor* descriptor = probe->descriptorAddress();

    // More events than the instance has ever held, so each one allocates.
    for (int32_t n = 1; n <= 3; ++n) {
        const sep::EventRecord record{static_cast<uint32_t>(n), sep::DataEvent, n, 0, 0};
        EXPECT_EQ(0u, requestShifted(descriptor, shift, sep::DispatchQueueEvent, &record));
    }
    EXPECT_EQ(0u, requestShifted(descriptor, shift, sep::DispatchIsIdle));

    processShifted(descriptor, shift, 8);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), probe->words);
    EXPECT_EQ(0u, probe->inEvent);

    EXPECT_EQ(1u, requestShifted(descriptor, shift, sep::DispatchClose));
}

// A class with a dispatch of its own is given every request, queueing too.
TEST(EntryBinding, AnOverriddenDispatchIsGivenEveryQueuedEvent)
{
    auto* counter = static_cast<DispatchCounter*>(createdProbe<DispatchCounter>());
    sep::ModuleDescriptor* descriptor = counter->descriptorAddress();
    const sep::EventRecord record{0, sep::DataEvent, 7, 0, 0};
    for (int i = 0; i < 2; ++i)
        request(*counter, sep::DispatchQueueEvent, &record);
    EXPECT_EQ(2, counter->queueRequests);
    // Only the class that keeps the base's dispatch has the queueing entry.
    DataProbe* probe = createdProbe<DataProbe>();
    EXPECT_NE(probe->descriptorAddress()->dispatchEntry, descriptor->dispatchEntry);
    request(*probe, sep::DispatchClose);
    descriptor->processEntry(descriptor, 0, 1);
    EXPECT_EQ((std::vector<int32_t>{7, 7}), counter->words);
    EXPECT_EQ(1, request(*counter, sep::DispatchClose));
}

// Through the generic entry, every queued event reaches the class's own dispatch.
TEST(EntryBinding, ClassesThatKeepTheGenericEntryQueueThroughTheirDispatch)
{
    auto* hidden = static_cast<DispatchCounter*>(createdProbe<PrivateDispatch>());
    auto* overloaded = createdProbe<OverloadedDispatch>();
    const sep::EventRecord record{0, sep::DataEvent, 5, 0, 0};
    for (DataProbe* probe : {static_cast<DataProbe*>(hidden), overloaded}) {
        request(*probe, sep::DispatchQueueEvent, &record);
        probe->descriptorAddress()->processEntry(probe->descriptorAddress(), 0, 1);
        EXPECT_EQ(std::vector<int32_t>{5}, probe->words);
    }
    EXPECT_EQ(1, hidden->queueRequests);
    for (DataProbe* probe : {static_cast<DataProbe*>(hidden), overloaded})
        EXPECT_EQ(1, request(*probe, sep::DispatchClose));
}

INSTANTIATE_TEST_SUITE_P(
    HostStacks, EntryAlignment, ::testing::ValuesIn(stackShifts), septest::RowName());

} // namespace
