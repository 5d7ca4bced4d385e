// Settings a host may announce. The sample rate and the block size are
// stored as they come, unchecked: zero, negative, huge, tiny, infinite and
// not-a-number rates, and zero, negative and huge block sizes, are a host's
// to send. A module survives each: announced before open and after it, it
// processes the blocks it may get meanwhile (none longer than an announced
// positive block size, of 0 frames while none is announced) and the blocks
// after a sound setting comes, without a fault or an abort; and a sound setting announced after an
// odd one, with no block between, leaves the module as one that only ever heard the sound one.
#include "checks/Checks.h"

#include "harness/Comparison.h"
#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Session.h"
#include "sandbox/RunningCall.h"

#include <sep/abi/Events.h>
#include <sep/abi/Pins.h>

#include <cstdio>
#include <cstring>
#include <limits>

namespace modhost {
namespace {

constexpr int32_t Block = 64;
constexpr uint32_t Length = 12 * Block;
constexpr float SoundRate = 44100.0f;

struct OddSetting {
    bool rate; // the sample rate, else the block size
    float sampleRate;
    int32_t blockSize;
    const char* name;
};

const OddSetting oddSettings[] = {
    {true, 0.0f, 0, "0"},
    {true, -0.0f, 0, "-0"},
    {true, -44100.0f, 0, "-44100"},
    {true, std::numeric_limits<float>::quiet_NaN(), 0, "NaN"},
    {true, std::numeric_limits<float>::infinity(), 0, "infinity"},
    {true, -std::numeric_limits<float>::infinity(), 0, "-infinity"},
    {true, std::numeric_limits<float>::max(), 0, "3.4e38 (the largest float)"},
    {true, std::numeric_limits<float>::min(), 0, "1.2e-38 (the smallest normal float)"},
    {true, std::numeric_limits<float>::denorm_min(), 0, "1.4e-45 (a subnormal)"},
    {true, 1.0f, 0, "1"},
    {false, 0.0f, 0, "0"},
    {false, 0.0f, -1, "-1"},
    {false, 0.0f, -1024, "-1024"},
    {false, 0.0f, std::numeric_limits<int32_t>::min(), "-2147483648"},
    {false, 0.0f, std::numeric_limits<int32_t>::max(), "2147483647"},
    {false, 0.0f, 1, "1"},
    {false, 0.0f, 1 << 24, "16777216"},
};

// Named as the session names them, for a fault's report.
void setSampleRate(Session& session, float rate)
{
    noteRunningCall("set sample rate");
    session.host().setSampleRate(rate);
    noteNoCall();
}

void setBlockSize(Session& session, int32_t frames)
{
    noteRunningCall("set block size");
    session.host().setBlockSize(frames);
    noteNoCall();
}

void announce(Session& session, const OddSetting& odd)
{
    if (odd.rate)
        setSampleRate(session, odd.sampleRate);
    else
        setBlockSize(session, odd.blockSize);
}

void announceSound(Session& session)
{
    setSampleRate(session, SoundRate);
    setBlockSize(session, Block);
}

// Updates of every value pin, and the input streams streaming a while.
void queueScript(Session& session)
{
    const ModuleFacts& facts = session.facts();
    uint32_t at = session.hostTime() + 3;
    for (const int32_t pin : valuePins(facts)) {
        for (const int32_t value : valuesFor(facts.pins[static_cast<size_t>(pin)]))
            session.queue({at++, sep::PinUpdate, sep::OneShot, value, pin});
    }
    for (const int32_t pin : inputStreams(facts)) {
        session.queue({session.hostTime() + 5, sep::PinUpdate, sep::Streaming, 0, pin});
        session.queue({session.hostTime() + 2 * Block + 7, sep::PinUpdate, sep::Steady, 0, pin});
    }
}

// The odd setting in force: announced before open, by open's own round of
// settings and once more after it; blocks no longer than it allows; then a
// sound setting and blocks of 64. A fault fails the check. The buffers are
// the session's own, with margins: a stray access near a block is the
// guard-pages check's, a module that survives nowhere else fails there.
void survive(CheckContext& context, const OddSetting& odd, char* situation, size_t capacity)
{
    std::snprintf(situation, capacity, "with the %s %s announced",
        odd.rate ? "sample rate" : "block size", odd.name);
    SessionSettings settings;
    settings.length = Length;
    settings.blockSize = odd.rate ? Block : odd.blockSize;
    settings.sampleRate = odd.rate ? odd.sampleRate : SoundRate;
    noteFaultsFail(situation);
    Session session(context.library.main(), settings);
    requireDescriptor(session.created());
    announce(session, odd);
    session.fillRamps(context.seed);
    session.open();
    announce(session, odd);
    queueScript(session);
    const int32_t frames = odd.rate ? Block
        : odd.blockSize <= 0        ? 0
                                    : std::min(odd.blockSize, Block);
    for (int block = 0; block < 6; ++block)
        session.process(frames);
    announceSound(session);
    while (session.position() + Block <= Length)
        session.process(Block);
    session.close();
    noteFaultsFail(nullptr);
}

Observed render(CheckContext& context, const OddSetting* odd)
{
    SessionSettings settings;
    settings.length = 8 * Block;
    settings.blockSize = Block;
    settings.sampleRate = SoundRate;
    Session session(context.library.main(), settings);
    requireDescriptor(session.created());
    if (odd != nullptr)
        announce(session, *odd);
    session.fillRamps(context.seed);
    session.open();
    if (odd != nullptr) {
        announce(session, *odd);
        announceSound(session);
    }
    queueScript(session);
    while (session.position() + Block <= settings.length)
        session.process(Block);
    Observed seen;
    seen.outputs = session.outputCopies();
    for (const StampedCall& call : session.calls()) {
        if (call.inProcess)
            seen.calls.push_back(call);
    }
    session.close();
    return seen;
}

} // namespace

CheckResult checkOddSettings(CheckContext& context)
{
    Findings findings;
    static char situation[96];
    for (const OddSetting& odd : oddSettings)
        survive(context, odd, situation, sizeof situation);
    const Observed reference = render(context, nullptr);
    for (const OddSetting& odd : oddSettings) {
        const std::string how = std::string("the ") + (odd.rate ? "sample rate " : "block size ") +
            odd.name + " announced, then 44100 Hz and blocks of 64";
        compareObserved(how, "only the sound settings", render(context, &odd), reference,
            *context.facts, /*sameBlocks=*/true, findings);
    }
    findings.note(std::to_string(sizeof oddSettings / sizeof oddSettings[0]) +
        " odd sample rates and block sizes, each announced before and after open and processed, "
        "then replaced by sound ones");
    return findings.result();
}

} // namespace modhost
