// A thousand instances of the loaded library, created, driven and closed from
// eight threads the way a host with a pool of audio threads drives them: each
// instance is handed to whichever thread is free for its next request, never
// to two threads at once. Every instance gets its own tempos, its own note settings
// at its own sample times and its own host answers, so that any state shared
// between instances (a static, a cached buffer address, a host call naming
// the wrong descriptor) shows as a wrong sample or a stray call.
#include "support/ExpectedDelayTime.h"
#include "support/TempoInstance.h"

#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int InstanceCount = 1000;
constexpr int ThreadCount = 8;
constexpr int BlocksPerInstance = 6;

using septest::Tempo;

struct SettingChange {
    uint32_t frame; // from the start of the instance's session
    int32_t pin;
    int32_t value;
};

// One instance's whole session, fixed before any thread starts, and what the
// threads found while playing it.
struct Session {
    explicit Session(int number)
        : id(number)
    {
        blockFrames = 48 + (number % 7) * 16;
        startTime = 0x10000u * static_cast<uint32_t>(number) + static_cast<uint32_t>(number);
        const uint32_t total = static_cast<uint32_t>(blockFrames * BlocksPerInstance);
        // Changes at instance-specific frames, some sharing a frame, the last
        // ones due exactly at a block's first frame; values beyond the lists
        // and with upper bits set included.
        for (int j = 0; j < 5; ++j) {
            const uint32_t frame = (static_cast<uint32_t>(number) * 31u + j * 53u) % total;
            changes.push_back({frame, Tempo::QuantizePin, (number + j) % 9});
            changes.push_back(
                {frame + (j % 2), Tempo::DottedPin, (number + j) % 3 == 0 ? 1 : 0x10000});
        }
        changes.push_back(
            {static_cast<uint32_t>(blockFrames * 2), Tempo::QuantizePin, 0x10000 + 3});
        changes.push_back({static_cast<uint32_t>(blockFrames * 3), Tempo::DottedPin, 1});
        tempos.resize(total);
        for (uint32_t n = 0; n < total; ++n) {
            const uint32_t step = (static_cast<uint32_t>(number) * 7u + n * 13u) % 2400u;
            tempos[n] = step == 17 ? 0.0f : (step == 18 ? -120.0f : 20.0f + 0.125f * step);
        }
        delays.assign(total, -1.0f);
    }

    int id;
    sephost::MainFunction main = nullptr;
    int blockFrames;
    uint32_t startTime; // the host's sample time at open
    std::vector<SettingChange> changes;
    std::vector<float> tempos;
    std::vector<float> delays; // the host's output buffer for the whole session
    std::unique_ptr<sephost::HostInstance> instance;
    int nextStep = 0;
    std::vector<std::string> faults;
};

// One request (or one block) of the session; false once the session is over.
bool playStep(Session& session)
{
    const int step = session.nextStep++;
    if (step == 0) {
        session.instance = std::make_unique<sephost::HostInstance>(session.main);
        if (!session.instance->created())
            session.faults.push_back("main gave no descriptor");
        return session.instance->created();
    }
    sephost::HostInstance& instance = *session.instance;
    if (step == 1) {
        instance.answers().sampleTime = session.startTime;
        instance.answers().pinCount = 4;
        instance.setSampleRate(44100.0f + session.id);
        instance.setBlockSize(session.blockFrames);
        instance.open();
        return true;
    }
    if (step == 2) {
        if (!instance.connectStream(Tempo::BpmPin, session.tempos.data()) ||
            !instance.connectStream(Tempo::DelayTimePin, session.delays.data()))
            session.faults.push_back("stream pins not described");
        return true;
    }
    const int block = step - 3;
    if (block < BlocksPerInstance) {
        const uint32_t first = static_cast<uint32_t>(block * session.blockFrames);
        const uint32_t end = first + static_cast<uint32_t>(session.blockFrames);
        // The host queues each change before the block that contains it.
        size_t queued = 0;
        for (const SettingChange& change : session.changes) {
            if (change.frame >= first && change.frame < end) {
                instance.queuePinUpdate(
                    session.startTime + change.frame, change.pin, sep::OneShot, change.value);
                ++queued;
            }
        }
        instance.process(static_cast<int32_t>(first), session.blockFrames);
        // One status report per change, each at a time of this instance's
        // own block.
        const std::vector<sephost::HostCall> reports = instance.callsOf(sep::HostReportStatus);
        if (reports.size() != queued)
            session.faults.push_back("instance " + std::to_string(session.id) + " block " +
                std::to_string(block) + ": " + std::to_string(reports.size()) +
                " status reports for " + std::to_string(queued) + " changes");
        for (const sephost::HostCall& report : reports) {
            const uint32_t time = static_cast<uint32_t>(report.pointer) - session.startTime;
            if (time < first || time >= end)
                session.faults.push_back("instance " + std::to_string(session.id) +
                    " reported a status for another block's time");
        }
        instance.clearCalls();
        return true;
    }
    if (!instance.idle())
        session.faults.push_back("events left queued after the last block");
    session.instance.reset(); // closes it
    return false;
}

void checkOutput(Session& session)
{
    uint16_t quantize = Tempo::HalfNote; // open's defaults: a half note, not dotted
    uint16_t dotted = 0;
    // Changes in the order the host queued them: by block, then as listed.
    std::vector<SettingChange> queued;
    for (int block = 0; block < BlocksPerInstance; ++block) {
        for (const SettingChange& change : session.changes) {
            if (change.frame / static_cast<uint32_t>(session.blockFrames) ==
                static_cast<uint32_t>(block))
                queued.push_back(change);
        }
    }
    for (uint32_t n = 0; n < session.delays.size(); ++n) {
        for (const SettingChange& change : queued) {
            if (change.frame != n)
                continue;
            (change.pin == Tempo::QuantizePin ? quantize : dotted) =
                static_cast<uint16_t>(change.value);
        }
        const float expected = septest::expectedDelayTime(session.tempos[n], quantize, dotted);
        if (septest::bitsOf(session.delays[n]) != septest::bitsOf(expected)) {
            session.faults.push_back("instance " + std::to_string(session.id) + " frame " +
                std::to_string(n) + ": " + std::to_string(session.delays[n]) + " instead of " +
                std::to_string(expected));
            return; // one sample is enough to name the instance
        }
    }
}

TEST(ManyInstances, EightThreadsInterleavingAThousandSessionsKeepThemApart)
{
    sephost::MainFunction main = septest::moduleLibrary().main();
    ASSERT_NE(nullptr, main);
    const uint32_t strayBefore = sephost::HostInstance::strayCalls();

    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < InstanceCount; ++i) {
        sessions.push_back(std::make_unique<Session>(i));
        sessions.back()->main = main;
    }

    // The host's scheduler: a session waits in the queue or is being played
    // by exactly one thread; after each step it goes to the back, so the next
    // step usually runs on another thread.
    std::mutex lock;
    std::deque<Session*> waiting;
    for (auto& session : sessions)
        waiting.push_back(session.get());
    auto worker = [&]() {
        for (;;) {
            Session* session;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (waiting.empty())
                    return;
                session = waiting.front();
                waiting.pop_front();
            }
            if (playStep(*session)) {
                std::lock_guard<std::mutex> guard(lock);
                waiting.push_back(session);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back(worker);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(strayBefore, sephost::HostInstance::strayCalls())
        << "host calls named a descriptor other than the calling instance's";
    int faulty = 0;
    for (auto& session : sessions) {
        EXPECT_EQ(nullptr, session->instance) << "session " << session->id << " not finished";
        checkOutput(*session);
        for (const std::string& fault : session->faults) {
            if (++faulty <= 10)
                ADD_FAILURE() << fault;
        }
    }
    EXPECT_EQ(0, faulty) << "faults in all";
}

} // namespace
