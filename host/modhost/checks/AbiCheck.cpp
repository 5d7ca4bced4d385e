// The ABI guard: every call into the module went through the thunk
// (AbiGate.h); this check drives one instance through every entry and
// reports what the thunk saw.
#include "checks/Checks.h"

#include "harness/PinRoles.h"
#include "harness/Ramp.h"
#include "harness/Session.h"
#include "sandbox/AbiGate.h"

#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/Pins.h>

namespace modhost {
namespace {

// The host's floating-point control state for a while. With the defaults a
// module that sets MXCSR or the x87 control word to the defaults on its way
// out would go unseen; with flush-to-zero, denormals-are-zero and 53-bit x87
// precision it is caught.
class FloatingPointControl {
public:
    FloatingPointControl(uint32_t mxcsr, uint16_t x87)
    {
        asm volatile("stmxcsr %0" : "=m"(savedMxcsr));
        asm volatile("fnstcw %0" : "=m"(savedX87));
        asm volatile("ldmxcsr %0" : : "m"(mxcsr));
        asm volatile("fldcw %0" : : "m"(x87));
    }
    ~FloatingPointControl()
    {
        asm volatile("ldmxcsr %0" : : "m"(savedMxcsr));
        asm volatile("fldcw %0" : : "m"(savedX87));
    }
    FloatingPointControl(const FloatingPointControl&) = delete;
    FloatingPointControl& operator=(const FloatingPointControl&) = delete;

private:
    uint32_t savedMxcsr = 0;
    uint16_t savedX87 = 0;
};

constexpr uint32_t UnusualMxcsr =
    0x9FC0; // all exceptions masked, flush-to-zero, denormals-are-zero
constexpr uint16_t UnusualX87Control = 0x027F; // all exceptions masked, 53-bit precision

// One instance through every entry: main, each dispatcher opcode, events,
// process calls of 64 and 0 frames, resume, close; then one without a callback.
void driveEveryEntry(CheckContext& context)
{
    SessionSettings settings;
    settings.length = 10 * 64; // the blocks below reach frame 576: 7 processed, 1 skipped, 1 more
    settings.blockSize = 64;
    for (const bool withCallback : {true, false}) {
        if (!withCallback) {
            sephost::HostInstance bare(context.library.main(), false);
            if (bare.created()) {
                bare.open();
                bare.process(0, 0);
            }
            continue;
        }
        Session session(context.library.main(), settings);
        requireDescriptor(session.created());
        for (const int32_t pin : inputStreams(session.facts()))
            session.fillInput(pin,
                rampFor(
                    session.facts().pins[static_cast<size_t>(pin)], settings.length, context.seed));
        session.open();
        sep::ModuleInfo info{};
        session.host().describeModule(info);
        for (int32_t opcode = 0; opcode <= 12; ++opcode) {
            if (opcode == sep::DispatchOpen || opcode == sep::DispatchClose ||
                opcode == sep::DispatchQueueEvent)
                continue;
            unsigned char record[64] = {};
            session.host().dispatch(opcode, 0, 64, reinterpret_cast<intptr_t>(record), 44100.0f);
        }
        for (const int32_t pin : valuePins(session.facts()))
            session.queue({30, sep::PinUpdate, sep::OneShot, 1, pin});
        for (const int32_t pin : inputStreams(session.facts()))
            session.queue({70, sep::PinUpdate, sep::Streaming, 0, pin});
        session.queue({100, sep::DataEvent, 1, 2, 0});
        for (int block = 0; block < 8; ++block)
            session.process(block == 3 ? 0 : 64);
        session.skip(64);
        session.resume();
        session.process(64);
        session.close();
    }
}

} // namespace

CheckResult checkAbi(CheckContext& context)
{
    Findings findings;
    takeAbiViolations(); // calls made before this check are not its business
    driveEveryEntry(context);
    {
        FloatingPointControl unusual(UnusualMxcsr, UnusualX87Control);
        driveEveryEntry(context);
    }
    uint32_t total = 0;
    const std::vector<std::string> violations = takeAbiViolations(&total);
    for (const std::string& violation : violations)
        findings.fail(violation);
    findings.note(
        "main, every dispatcher opcode and process calls, with and without a callback, under the "
        "default and an unusual floating-point control state");
    return findings.result();
}

} // namespace modhost
