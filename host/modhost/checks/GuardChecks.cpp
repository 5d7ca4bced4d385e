// Guard pages around every stream buffer and every record the host passes.
// Each buffer is exactly the block's frames, placed once flush against the
// page after it and once flush against the page before it; a module that
// reads or writes a frame outside [offset, offset + frames) faults, and the
// fault handler (sandbox/ChildProcess.cpp) names the buffer and fails the check.
#include "checks/Checks.h"

#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Ramp.h"
#include "harness/Session.h"
#include "sandbox/GuardMemory.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <cstring>
#include <memory>

namespace modhost {
namespace {

struct Layout {
    int32_t offset; // the block's position in the buffer the module is given
    int32_t frames;
    GuardSide side;
};

// Only the block's frames are accessible; the rest of the buffer the module
// is given, before the offset, lies in the guard page (or beyond). A call of
// 0 frames gets no accessible frame at all: its offset is the guard page's
// first byte, or the first byte after it, so any frame it reaches faults.
const Layout layouts[] = {
    {0, 64, GuardSide::AgainstEnd},
    {0, 64, GuardSide::AgainstStart},
    {32, 32, GuardSide::AgainstStart},
    {32, 32, GuardSide::AgainstEnd},
    {5, 1, GuardSide::AgainstStart},
    {0, 1, GuardSide::AgainstEnd},
    {0, 17, GuardSide::AgainstStart},
    {0, 17, GuardSide::AgainstEnd},
    {0, 0, GuardSide::AgainstEnd},
    {0, 0, GuardSide::AgainstStart},
    {9, 0, GuardSide::AgainstEnd},
    {9, 0, GuardSide::AgainstStart},
};

void checkRecords(CheckContext& context, const ModuleFacts& facts)
{
    for (const GuardSide side : {GuardSide::AgainstEnd, GuardSide::AgainstStart}) {
        sephost::HostInstance instance(context.library.main());
        requireDescriptor(instance.created());
        instance.open();
        GuardedBytes info(sizeof(sep::ModuleInfo), side, "module info record (12 bytes)");
        instance.dispatch(
            sep::DispatchDescribeModule, 0, 0, reinterpret_cast<intptr_t>(info.data()));
        GuardedBytes pin(sizeof(sep::PinDescription), side, "pin description record (32 bytes)");
        for (int32_t index = -1; index <= static_cast<int32_t>(facts.pins.size()); ++index)
            instance.dispatch(
                sep::DispatchDescribePin, index, 0, reinterpret_cast<intptr_t>(pin.data()));
        // The host's event record is 20 bytes: `next` is the module's own.
        GuardedBytes event(sep::TimedEventRecordSize, side, "event record (20 bytes)");
        const int32_t kinds[] = {sep::PinUpdate, sep::DataEvent, sep::DeferredCallEvent, 1};
        for (const int32_t kind : kinds) {
            std::memset(event.data(), 0, event.size());
            auto* fields = static_cast<int32_t*>(event.data());
            fields[0] = 5;
            fields[1] = kind;
            fields[2] = 1;
            fields[3] = 1;
            fields[4] = kind == sep::PinUpdate ? 1 : 0;
            instance.dispatch(
                sep::DispatchQueueEvent, 0, 0, reinterpret_cast<intptr_t>(event.data()));
        }
    }
}

} // namespace

CheckResult checkGuardPages(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& pins = *context.facts;
    checkRecords(context, pins);

    size_t blocks = 0;
    for (const Layout& layout : layouts) {
        sephost::HostInstance instance(context.library.main());
        requireDescriptor(instance.created());
        instance.answers().sampleTime = 0;
        instance.open();
        // A host announces its usual block and now and then asks for none.
        instance.setBlockSize(layout.frames > 0 ? layout.frames : 64);
        std::vector<std::unique_ptr<GuardedBytes>> buffers;
        for (const PinFacts& pin : pins.pins) {
            if (!pin.isStream())
                continue;
            const std::string label = "\"" + pin.name + "\" buffer (block of " +
                std::to_string(layout.frames) + " frames at offset " +
                std::to_string(layout.offset) + ")";
            buffers.push_back(std::make_unique<GuardedBytes>(
                static_cast<size_t>(layout.frames) * sizeof(float), layout.side, label));
            float* block = static_cast<float*>(buffers.back()->data());
            const std::vector<float> ramp =
                rampFor(pin, static_cast<uint32_t>(layout.frames), context.seed);
            for (int32_t i = 0; i < layout.frames; ++i)
                block[i] = pin.isInput() ? ramp[static_cast<size_t>(i)] : 0.0f;
            // The pointer the module gets may lie before the accessible
            // frames: only [offset, offset + frames) of it is the block.
            instance.connectStream(pin.index, block - layout.offset);
        }
        // Events inside the blocks, so that runs start and end mid-block; a
        // call of 0 frames applies every one at once. None is stale: that is
        // the stale-events check's.
        const uint32_t last = layout.frames > 0 ? static_cast<uint32_t>(layout.frames - 1) : 0;
        uint32_t time = 0;
        for (int round = 0; round < 4; ++round) {
            for (const int32_t pin : valuePins(pins)) {
                const std::vector<int32_t> values = valuesFor(pins.pins[static_cast<size_t>(pin)]);
                instance.queuePinUpdate(time + static_cast<uint32_t>(layout.frames / 2), pin,
                    round % 3, values[static_cast<size_t>(round) % values.size()]);
            }
            for (const int32_t pin : inputStreams(pins))
                instance.queuePinUpdate(time + last, pin, round % 3, 0);
            instance.answers().sampleTime = time;
            // The sample time of the frame the connected pointer points at.
            instance.answers().bufferStart = static_cast<intptr_t>(
                static_cast<int32_t>(time - static_cast<uint32_t>(layout.offset)));
            instance.process(layout.offset, layout.frames);
            time += static_cast<uint32_t>(layout.frames);
            ++blocks;
        }
        instance.close();
    }
    findings.note(std::to_string(blocks) + " guarded blocks in " +
        std::to_string(sizeof layouts / sizeof layouts[0]) +
        " layouts; pin, module and event records against both guard pages");
    return findings.result();
}

} // namespace modhost
