// The host-session fuzzer: each input is a whole session of a host with up to
// four instances of the module, request after request, ending with every
// instance closed.
//
// The input picks the requests (every dispatcher opcode, in range and out of
// it, with any index and value), the records they carry (pin descriptions,
// module info, events of any kind with any parameters and time stamps), the
// host's answers for its sample time and pin count, and process calls with
// any offset and frame count inside guard-zoned buffers. Sessions are those a
// conforming host could send, plus the hostile ones the module is built to
// survive: stale and far-off time stamps, clocks about to wrap, bad pin
// indices, host-made deferred calls, negative frame counts, huge pin counts,
// a second open, no buffers at all.
//
// Besides the sanitizers, every request is checked: each process call leaves
// every byte outside its block's frames of both buffers as it was (and the
// tempo buffer untouched altogether), and writes for each frame the exact
// delay time of its tempo under the settings that the events applied before
// that frame imply (SessionModel, which shares no code with the module).
// Dispatcher answers and the module's calls to the host (sample time and pin
// count, the output's status after every pin update, the sleep requests) are
// checked against the model as well, and every instance's descriptor must keep
// the bytes main returned. A failed check prints what it found and
// aborts, so that libFuzzer keeps the input.
#include "FuzzedModule.h"
#include "GuardedBuffer.h"
#include "SessionInput.h"
#include "SessionModel.h"

#include "host/HostInstance.h"

#include "module/TempoDelayPins.h"
#include <sep/abi/Descriptor.h>
#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Should the host's pin count ask for more than any allocation can give, the
// module's nothrow allocation must answer null, not end in a sanitizer report.
//
// The quarantine (freed memory held back to catch a use after free) is
// 16 MB, not AddressSanitizer's 256 MB. The 32-bit allocator never gives
// memory back to the system, so the process keeps the most each size class
// ever held; a quarantine of 256 MB, its mix of sizes changing with the
// inputs, raised that by 12 MB a minute at first and still 3 to 4 after half
// an hour (690 MB resident after 30 minutes, no leak: without a quarantine it
// stays at 50 MB). A use after free in the module comes at once (an event is
// freed right after it is applied), well within 16 MB of frees.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:quarantine_size_mb=16";
}

namespace sepfuzz {

namespace {

constexpr uint32_t MaxInstances = 4;
constexpr uint32_t MaxBufferFrames = 1024;
using Tempo = sep::TempoDelayPins;
constexpr int32_t DescribedPins = Tempo::DescribedPins;
constexpr const char* PinNames[DescribedPins] = {"BPM", "quantize", "dotted", "delay time"};
constexpr int32_t BpmPin = Tempo::BpmPin;
constexpr int32_t DelayTimePin = Tempo::DelayTimePin;

uint64_t requestCount = 0;
uint64_t sessionCount = 0;

[[noreturn]] void fault(const char* what, long long detail = 0)
{
    std::fprintf(stderr, "session fault: %s (%lld)\n", what, detail);
    std::abort();
}

void printTotals()
{
    std::fprintf(
        stderr, "host sessions: %" PRIu64 ", requests: %" PRIu64 "\n", sessionCount, requestCount);
}

// A record the host passes by address, with bytes on either side that nobody
// may write. Poisoning would catch reads too, but the module reads records on
// purpose (opcode 7), so this one only checks content.
template <size_t RecordBytes> struct GuardedRecord {
    static constexpr size_t Guard = 16;
    static constexpr uint8_t Pattern = 0xA5;
    uint8_t bytes[Guard + RecordBytes + Guard];

    GuardedRecord() { std::memset(bytes, Pattern, sizeof bytes); }
    void* record() { return bytes + Guard; }
    intptr_t address() { return reinterpret_cast<intptr_t>(record()); }
    // True when bytes [first, end) of the whole area (guards included) still
    // hold the pattern.
    bool untouched(size_t first, size_t end) const
    {
        for (size_t i = first; i < end; ++i) {
            if (bytes[i] != Pattern)
                return false;
        }
        return true;
    }
    bool untouchedOutsideRecord() const
    {
        return untouched(0, Guard) && untouched(Guard + RecordBytes, sizeof bytes);
    }
};

// What the host writes into the tempo buffer before a process call.
class TempoSource {
public:
    void reseed(uint32_t seed, uint8_t style)
    {
        state = seed | 1u;
        mode = style;
    }

    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        switch (mode % 4) {
        case 0: // musical tempos at fine steps
            return 20.0f + static_cast<float>(state % 400000u) / 1000.0f;
        case 1: // what a host may also send: the edges of float
            return special(state);
        case 2: // any bit pattern
            return bitsAsFloat(state);
        default: // mostly musical with the odd edge case
            return state % 16u == 0 ? special(state >> 4)
                                    : 1.0f + static_cast<float>(state % 3000u) / 7.0f;
        }
    }

private:
    static float bitsAsFloat(uint32_t bits)
    {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    static float special(uint32_t choice)
    {
        static const uint32_t edges[] = {
            0x00000000u,
            0x80000000u,
            0x7FC00000u,
            0xFFC00000u,
            0x7F800000u,
            0xFF800000u,
            0x00000001u,
            0x007FFFFFu,
            0x00800000u,
            0x7F7FFFFFu,
            0xBF800000u,
            0x42F00000u,
            0x42700000u,
            0x42900000u,
            0x3F800000u,
            0x0DA24260u,
            0x7E967699u,
            0x7F800001u,
        };
        return bitsAsFloat(edges[choice % (sizeof edges / sizeof edges[0])]);
    }

    uint32_t state = 1;
    uint8_t mode = 0;
};

// How the host wires the two stream pins: to separate buffers, to one buffer
// (the same frames, or frames a few apart, so that the runs overlap), or
// leaving one or both without a buffer.
enum class Wiring { Separate, Shared, Overlapping, NoTempo, NoDelay, None, Count };

constexpr size_t MaxOverlapShift = 8;

// Where a stream pin points: frame `shift` of a buffer, or nowhere.
struct Wire {
    GuardedBuffer* buffer = nullptr;
    size_t shift = 0;
    float* address() const { return buffer != nullptr ? buffer->data() + shift : nullptr; }
    size_t frames() const { return buffer->frames() > shift ? buffer->frames() - shift : 0; }
};

// One instance as the host holds it, with the model of what it must do.
struct Slot {
    std::unique_ptr<sephost::HostInstance> instance;
    InstanceModel model;
    std::unique_ptr<GuardedBuffer> tempoBuffer;
    std::unique_ptr<GuardedBuffer> delayBuffer;
    Wire tempoWire;
    Wire delayWire;
    TempoSource tempos;
    uint32_t lastTimeStamp = 0;
    // The descriptor as main returned it; nothing may change it afterwards.
    uint8_t descriptorBytes[sizeof(sep::ModuleDescriptor)];

    void wire(Wiring wiring, size_t tempoShift, size_t delayShift)
    {
        tempoWire = {tempoBuffer.get(), 0};
        delayWire = {delayBuffer.get(), 0};
        switch (wiring) {
        case Wiring::Shared:
            delayWire = tempoWire;
            break;
        case Wiring::Overlapping:
            tempoWire.shift = tempoShift;
            delayWire = {tempoBuffer.get(), delayShift};
            break;
        case Wiring::NoTempo:
            tempoWire = {};
            break;
        case Wiring::NoDelay:
            delayWire = {};
            break;
        case Wiring::None:
            tempoWire = {};
            delayWire = {};
            break;
        default:
            break;
        }
    }

    // The frames a block may span: inside every buffer a pin points into.
    size_t usableFrames() const
    {
        size_t frames = tempoBuffer->frames();
        if (tempoWire.buffer != nullptr)
            frames = std::min(frames, tempoWire.frames());
        if (delayWire.buffer != nullptr)
            frames = std::min(frames, delayWire.frames());
        return frames;
    }
};

class Session {
public:
    explicit Session(SessionInput& source)
        : input(source)
    {
    }

    void play()
    {
        const uint32_t count = 1 + input.pick(MaxInstances);
        slots.resize(count);
        for (Slot& slot : slots) {
            slot.tempoBuffer = std::make_unique<GuardedBuffer>(bufferFrames());
            slot.delayBuffer = std::make_unique<GuardedBuffer>(bufferFrames());
            slot.wire(Wiring::Separate, 0, 0);
            create(slot);
        }
        while (!input.exhausted()) {
            const uint8_t selector = input.byte();
            step(slots[(selector >> 5) % slots.size()], selector & 0x1F);
        }
        for (Slot& slot : slots)
            closeInstance(slot);
    }

private:
    uint32_t bufferFrames() { return 1 + input.word16() % MaxBufferFrames; }

    // Now and then without a host callback: such an instance must work on
    // its own, every host answer reading 0.
    void create(Slot& slot)
    {
        const bool withCallback = input.pick(8) != 0;
        slot.instance = std::make_unique<sephost::HostInstance>(&fuzzedModuleMain, withCallback);
        if (!slot.instance->created())
            fault("main gave no descriptor");
        std::memcpy(slot.descriptorBytes, slot.instance->descriptor(), sizeof slot.descriptorBytes);
        slot.model = InstanceModel(withCallback);
        connect(slot);
    }

    void closeInstance(Slot& slot)
    {
        ++requestCount;
        const int32_t answer = slot.instance->close();
        if (answer != 1)
            fault("close through the dispatch entry answered", answer);
        slot.instance.reset();
    }

    // Every wiring a host may choose, null buffers included; the module must
    // hold an address (or null) in both stream variables before it runs.
    void connect(Slot& slot)
    {
        requestCount += 2;
        if (!slot.instance->connectStream(BpmPin, slot.tempoWire.address()) ||
            !slot.instance->connectStream(DelayTimePin, slot.delayWire.address()))
            fault("a stream pin is not described");
        checkHostCalls(slot);
    }

    void step(Slot& slot, uint8_t action)
    {
        switch (action % 16) {
        case 0:
            open(slot);
            break;
        case 1:
        case 2:
            process(slot, false);
            break;
        case 3:
            processStream(slot);
            break;
        case 4:
        case 5:
            queuePinUpdate(slot);
            break;
        case 6:
            queueAnyEvent(slot);
            break;
        case 7:
            resume(slot);
            break;
        case 8:
            settings(slot);
            break;
        case 9:
            describePin(slot);
            break;
        case 10:
            describeModule(slot);
            break;
        case 11:
            idle(slot);
            break;
        case 12:
            unansweredOpcodes(slot);
            break;
        case 13:
            rewire(slot);
            break;
        case 14:
            closeInstance(slot);
            create(slot);
            break;
        default:
            process(slot, true);
            break;
        }
        checkHostCalls(slot);
        if (slot.instance != nullptr &&
            std::memcmp(slot.descriptorBytes, slot.instance->descriptor(),
                sizeof slot.descriptorBytes) != 0)
            fault("the descriptor changed after main returned it");
        if (sephost::HostInstance::strayCalls() != 0)
            fault("a host call named another descriptor", sephost::HostInstance::strayCalls());
    }

    // The module's calls to the host during the last request, against the
    // model's: the same opcodes, indices, values and pointer-sized arguments
    // in the same order, and 0.0 as the float.
    static void checkHostCalls(Slot& slot)
    {
        const std::vector<sephost::HostCall>& made = slot.instance->calls();
        const std::vector<ExpectedCall>& expected = slot.model.calls();
        for (size_t i = 0; i < made.size() || i < expected.size(); ++i) {
            const bool same = i < made.size() && i < expected.size() &&
                made[i].opcode == expected[i].opcode && made[i].index == expected[i].index &&
                made[i].value == expected[i].value && made[i].pointer == expected[i].pointer &&
                made[i].number == 0.0f;
            if (same)
                continue;
            std::fprintf(
                stderr, "host call %zu of %zu (model: %zu)", i, made.size(), expected.size());
            if (i < made.size())
                std::fprintf(stderr, ", made %d/%d/%d/%d", made[i].opcode, made[i].index,
                    made[i].value, static_cast<int32_t>(made[i].pointer));
            if (i < expected.size())
                std::fprintf(stderr, ", expected %d/%d/%d/%d", expected[i].opcode,
                    expected[i].index, expected[i].value, expected[i].pointer);
            std::fprintf(stderr, "\n");
            fault("the module's host calls differ from the model's", static_cast<long long>(i));
        }
        slot.instance->clearCalls();
        slot.model.clearCalls();
    }

    // A time on the host's line: near the instance's clock mostly, with
    // stale, equal, far-off and wrapping ones.
    uint32_t chooseTime(const Slot& slot)
    {
        const uint32_t clock = slot.model.clock();
        switch (input.pick(8)) {
        case 0:
        case 1:
            return clock + input.byte();
        case 2:
            return clock + input.word16();
        case 3:
            return clock - 1 - input.byte(); // stale
        case 4:
            return slot.lastTimeStamp; // the same as the last event's
        case 5:
            return clock + 0x7FFFFF00u + input.byte(); // about half the clock's range away
        case 6:
            return 0xFFFFFF00u + input.byte(); // just before the wrap
        default:
            return input.word32();
        }
    }

    int32_t choosePinCount()
    {
        static const int32_t counts[] = {
            0,
            1,
            3,
            4,
            5,
            8,
            64,
            1000,
            -1,
            INT32_MIN,
            INT32_MAX,
            0x40000000,
            0x10000000,
        };
        const uint8_t choice = input.byte();
        if (choice < 128)
            return choice % 12;
        return counts[choice % (sizeof counts / sizeof counts[0])];
    }

    int32_t chooseValue()
    {
        switch (input.pick(6)) {
        case 0:
        case 1:
            return input.pick(8);
        case 2:
            return 0x10000 * static_cast<int32_t>(input.byte()) + input.pick(8); // upper bits
        case 3:
            return -1;
        default:
            return input.signed32();
        }
    }

    int32_t choosePin()
    {
        switch (input.pick(4)) {
        case 0:
        case 1:
            return input.pick(DescribedPins);
        case 2:
            return static_cast<int8_t>(input.byte()); // past the table, negative
        default:
            return input.signed32();
        }
    }

    void open(Slot& slot)
    {
        sephost::HostAnswers& answers = slot.instance->answers();
        answers.sampleTime = input.pick(2) == 0 ? chooseTime(slot) : input.word32();
        answers.pinCount = choosePinCount();
        ++requestCount;
        slot.instance->open();
        slot.model.open(answers.sampleTime, answers.pinCount);
    }

    void resume(Slot& slot)
    {
        slot.instance->answers().sampleTime = chooseTime(slot);
        ++requestCount;
        slot.instance->resume();
        slot.model.resume(slot.instance->answers().sampleTime);
    }

    void queue(Slot& slot, const sep::EventRecord& event)
    {
        slot.lastTimeStamp = event.timeStamp;
        ++requestCount;
        slot.instance->queueEvent(
            event.timeStamp, event.kind, event.param1, event.param2, event.param3);
        slot.model.queue(event);
    }

    void queuePinUpdate(Slot& slot)
    {
        const uint32_t timeStamp = chooseTime(slot);
        const int32_t pin = choosePin();
        const int32_t status = input.pick(4) == 0 ? input.signed32() : input.pick(4);
        queue(slot, {timeStamp, sep::PinUpdate, status, chooseValue(), pin});
    }

    void queueAnyEvent(Slot& slot)
    {
        const uint32_t timeStamp = chooseTime(slot);
        const int32_t kind = input.pick(2) == 0 ? input.pick(5) : input.signed32();
        const int32_t param1 = input.signed32();
        const int32_t param2 = input.signed32();
        // A host-made deferred call points anywhere: at a record of the host's
        // own, or at an address that is no object at all.
        GuardedRecord<16> foreign;
        const int32_t param3 = kind == sep::DeferredCallEvent && input.pick(2) == 0
            ? static_cast<int32_t>(foreign.address())
            : input.signed32();
        queue(slot, {timeStamp, kind, param1, param2, param3});
        if (!foreign.untouched(0, sizeof foreign.bytes))
            fault("the module wrote through a host-made deferred call");
    }

    void settings(Slot& slot)
    {
        ++requestCount;
        if (input.pick(2) == 0) {
            slot.instance->setSampleRate(input.rawFloat());
            return;
        }
        static const int32_t sizes[] = {0, 1, 64, 1024, 4096, -1, INT32_MIN, INT32_MAX};
        const uint8_t choice = input.byte();
        const int32_t blockSize = choice < 128 ? sizes[choice % 8] : input.signed32();
        slot.instance->setBlockSize(blockSize);
        slot.model.setBlockSize(blockSize);
    }

    void describePin(Slot& slot)
    {
        const int32_t index =
            input.pick(2) == 0 ? static_cast<int8_t>(input.byte()) % 8 : input.signed32();
        GuardedRecord<sizeof(sep::PinDescription)> description;
        ++requestCount;
        const int32_t answer =
            slot.instance->dispatch(sep::DispatchDescribePin, index, 0, description.address());
        const bool described = index >= 0 && index < DescribedPins;
        if (answer != (described ? 1 : 0))
            fault("describe pin answered", answer);
        if (!described) {
            if (!description.untouched(0, sizeof description.bytes))
                fault("describe pin wrote for an index it does not describe", index);
            return;
        }
        // The two reserved words are the host's; so are the bytes around.
        const size_t reserved =
            decltype(description)::Guard + offsetof(sep::PinDescription, reserved);
        if (!description.untouched(reserved, sizeof description.bytes) ||
            !description.untouchedOutsideRecord())
            fault("describe pin wrote outside its fields", index);
        const auto* record = static_cast<const sep::PinDescription*>(description.record());
        if (std::strcmp(record->name, PinNames[index]) != 0)
            fault("describe pin gave another name", index);
    }

    void describeModule(Slot& slot)
    {
        GuardedRecord<sizeof(sep::ModuleInfo)> info;
        ++requestCount;
        const int32_t answer = slot.instance->dispatch(
            sep::DispatchDescribeModule, input.signed32(), input.signed32(), info.address());
        if (answer != 1 || !info.untouchedOutsideRecord())
            fault("describe module answered or wrote wrongly", answer);
        const auto* record = static_cast<const sep::ModuleInfo*>(info.record());
        if (std::strcmp(record->name, "Velmor") != 0 ||
            std::strcmp(record->identifier, "Velmor Time") != 0)
            fault("describe module gave other texts");
    }

    void idle(Slot& slot)
    {
        ++requestCount;
        if (slot.instance->idle() != slot.model.idle())
            fault("the idle answer disagrees with the queue", slot.model.idle());
    }

    // Opcodes 4 and 5 hand their argument on and the tempo module answers
    // neither; opcodes outside the table answer 0 and do nothing.
    void unansweredOpcodes(Slot& slot)
    {
        static const int32_t opcodes[] = {sep::DispatchOpcode4, sep::DispatchOpcode5, 11, 12, 255,
            1000, -1, INT32_MIN, INT32_MAX};
        const uint8_t choice = input.byte();
        const int32_t opcode = choice < 200 ? opcodes[choice % 9] : input.signed32();
        if (opcode >= 0 && opcode <= sep::DispatchIsIdle && opcode != sep::DispatchOpcode4 &&
            opcode != sep::DispatchOpcode5)
            return;
        GuardedRecord<16> argument;
        const intptr_t pointer = input.pick(2) == 0 ? argument.address() : input.signed32();
        ++requestCount;
        const int32_t answer = slot.instance->dispatch(
            opcode, input.signed32(), input.signed32(), pointer, input.rawFloat());
        if (answer != 0 || !argument.untouched(0, sizeof argument.bytes))
            fault("an unanswered opcode answered or wrote", opcode);
    }

    void rewire(Slot& slot)
    {
        const auto wiring = static_cast<Wiring>(input.pick(static_cast<uint32_t>(Wiring::Count)));
        const size_t tempoShift = input.pick(MaxOverlapShift);
        const size_t delayShift = input.pick(MaxOverlapShift);
        if (input.pick(2) == 0) {
            slot.tempoBuffer = std::make_unique<GuardedBuffer>(bufferFrames());
            slot.delayBuffer = std::make_unique<GuardedBuffer>(bufferFrames());
        }
        slot.wire(wiring, tempoShift, delayShift);
        connect(slot);
    }

    // Frame counts a host sends: any block inside its buffers, and the
    // hostile ones (negative) with any offset at all.
    void process(Slot& slot, bool hostile)
    {
        const size_t frames = slot.usableFrames();
        int32_t count;
        int32_t offset;
        if (hostile) {
            static const int32_t counts[] = {0, -1, -1024, INT32_MIN};
            count = counts[input.pick(4)];
            offset = input.pick(2) == 0 ? 0 : input.signed32();
        } else {
            count = static_cast<int32_t>(input.word16() % (frames + 1));
            offset = static_cast<int32_t>(input.word16() % (frames - count + 1));
        }
        slot.tempos.reseed(input.word32(), input.byte());
        runBlock(slot, offset, count);
    }

    // A run of whole blocks back to back, as a host streams: long sessions
    // through many events for few input bytes.
    void processStream(Slot& slot)
    {
        const size_t frames = slot.usableFrames();
        if (frames == 0)
            return;
        const int32_t count = static_cast<int32_t>(1 + input.word16() % frames);
        const uint32_t blocks = 1 + input.pick(16);
        slot.tempos.reseed(input.word32(), input.byte());
        for (uint32_t block = 0; block < blocks; ++block)
            runBlock(slot, 0, count);
    }

    // One process call. What every frame of both buffers must hold afterwards
    // is worked out first, position after position as the conversion runs,
    // so that pins sharing a buffer (even frames a few apart) are foreseen;
    // then only the frames the block reads and writes are opened.
    void runBlock(Slot& slot, int32_t offset, int32_t count)
    {
        if (!slot.model.opened())
            return; // a host opens an instance before it processes
        GuardedBuffer& tempoBuffer = *slot.tempoBuffer;
        GuardedBuffer& delayBuffer = *slot.delayBuffer;
        const Wire tempo = slot.tempoWire;
        const Wire delay = slot.delayWire;
        const bool converts = count > 0 && tempo.buffer != nullptr && delay.buffer != nullptr;
        const size_t first = static_cast<size_t>(offset);

        tempoBuffer.openAll();
        delayBuffer.openAll();
        if (tempo.buffer != nullptr && count > 0) {
            float* tempos = tempo.address() + first;
            for (int32_t p = 0; p < count; ++p)
                tempos[p] = slot.tempos.next();
        }
        std::vector<float> tempoFrames = tempoBuffer.copyFrames();
        std::vector<float> delayFrames = delayBuffer.copyFrames();
        std::vector<float>& readFrames = tempo.buffer == &tempoBuffer ? tempoFrames : delayFrames;
        std::vector<float>& writtenFrames =
            delay.buffer == &tempoBuffer ? tempoFrames : delayFrames;
        slot.model.process(count, [&](int32_t p, uint16_t quantize, uint16_t dotted) {
            if (converts)
                writtenFrames[delay.shift + first + p] =
                    expectedDelay(readFrames[tempo.shift + first + p], quantize, dotted);
        });
        tempoBuffer.closeAll();
        delayBuffer.closeAll();
        if (converts) {
            tempo.buffer->open(tempo.shift + first, tempo.shift + first + count);
            delay.buffer->open(delay.shift + first, delay.shift + first + count);
        }

        ++requestCount;
        slot.instance->process(offset, count);

        tempoBuffer.openAll();
        delayBuffer.openAll();
        if (!tempoBuffer.guardsIntact() || !delayBuffer.guardsIntact())
            fault("a process call wrote into a guard zone", offset);
        check(tempoBuffer, tempoFrames, delay, first, count);
        check(delayBuffer, delayFrames, delay, first, count);
        tempoBuffer.closeAll();
        delayBuffer.closeAll();
    }

    static void check(const GuardedBuffer& buffer, const std::vector<float>& expected,
        const Wire& delay, size_t first, int32_t count)
    {
        const size_t frame = buffer.firstDifference(expected);
        if (frame == buffer.frames())
            return;
        const bool inBlock = delay.buffer == &buffer && count > 0 && frame >= delay.shift + first &&
            frame < delay.shift + first + static_cast<size_t>(count);
        const float found = buffer.frame(frame);
        uint32_t wanted, got;
        std::memcpy(&wanted, &expected[frame], sizeof wanted);
        std::memcpy(&got, &found, sizeof got);
        std::fprintf(stderr,
            "frame %zu of a %zu-frame buffer (block at %zu + %zu, %d frames): "
            "%08x, not %08x\n",
            frame, buffer.frames(), delay.shift, first, count, got, wanted);
        fault(inBlock ? "a delay time is not the conversion of its tempo"
                      : "a process call changed a frame outside its block",
            static_cast<long long>(frame));
    }

    SessionInput& input;
    std::vector<Slot> slots;
};

} // namespace

} // namespace sepfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::atexit(sepfuzz::printTotals);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sepfuzz::SessionInput input(data, size);
    sepfuzz::Session session(input);
    session.play();
    ++sepfuzz::sessionCount;
    return 0;
}
