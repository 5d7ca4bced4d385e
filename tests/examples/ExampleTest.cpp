// The example modules through their loaded libraries, driven as a host drives
// them: what each renders for the pin changes and events it is sent, at the
// samples they name.
#include "host/HostInstance.h"
#include "host/ModuleLibrary.h"

#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t Frames = 64;
constexpr uint32_t Start = 5000; // the host's sample time at open
constexpr float Unwritten = -777.0f;

// One instance of an example, opened, with its output (and its input, if it
// has one) connected to buffers of `Frames` frames.
class ExampleHost {
public:
    ExampleHost(const char* example, int32_t inPin, int32_t outPin)
        : input(Frames, 0.0f)
        , output(Frames, Unwritten)
    {
        const std::string path = sephost::executableDirectory() + example + "_module/Module.sep";
        if (!library.load(path)) {
            ADD_FAILURE() << library.error();
            return;
        }
        instance = std::make_unique<sephost::HostInstance>(library.main());
        instance->answers().sampleTime = Start;
        instance->open();
        if (inPin >= 0) {
            EXPECT_TRUE(instance->connectStream(inPin, input.data()));
        }
        EXPECT_TRUE(instance->connectStream(outPin, output.data()));
    }

    void process()
    {
        output.assign(Frames, Unwritten);
        instance->clearCalls();
        instance->process(0, Frames);
    }

    // The output frames [from, to) all hold `value`.
    void expectOutput(int32_t from, int32_t to, float value) const
    {
        for (int32_t frame = from; frame < to; ++frame)
            ASSERT_EQ(value, output[static_cast<size_t>(frame)]) << "frame " << frame;
    }

    sephost::ModuleLibrary library;
    std::unique_ptr<sephost::HostInstance> instance;
    std::vector<float> input;
    std::vector<float> output;
};

enum GainPin : int32_t { GainIn, GainPercent, GainMute, GainOut };

TEST(GainExample, ChangesTakeEffectAtTheSampleTheyName)
{
    ExampleHost gain("gain", GainIn, GainOut);
    ASSERT_TRUE(gain.instance);
    gain.input.assign(Frames, 0.5f);
    gain.instance->queuePinUpdate(Start + 10, GainPercent, sep::Steady, 50);
    gain.instance->queuePinUpdate(Start + 20, GainMute, sep::Steady, 256); // not 0: on
    gain.instance->queuePinUpdate(Start + 30, GainMute, sep::Steady, 0);
    gain.instance->queuePinUpdate(Start + 40, GainPercent, sep::Steady, -200);
    gain.process();

    gain.expectOutput(0, 10, 0.5f); // 100 percent until the first change
    gain.expectOutput(10, 20, 0.25f);
    gain.expectOutput(20, 30, 0.0f);
    gain.expectOutput(30, 40, 0.25f); // unmuted at the gain set before
    gain.expectOutput(40, Frames, -1.0f);
}

TEST(GainExample, OpenRestoresTheDefaults)
{
    ExampleHost gain("gain", GainIn, GainOut);
    ASSERT_TRUE(gain.instance);
    gain.input.assign(Frames, 2.0f);
    gain.instance->queuePinUpdate(Start, GainPercent, sep::Steady, 300);
    gain.instance->queuePinUpdate(Start, GainMute, sep::Steady, 1);
    gain.process();
    gain.expectOutput(0, Frames, 0.0f);

    gain.instance->open();
    gain.process();
    gain.expectOutput(0, Frames, 2.0f);
}

enum BurstPin : int32_t { BurstLength, BurstThru, BurstOut };

// The sleep requests the module made since the last process call began.
size_t sleepRequests(const sephost::HostInstance& instance)
{
    return instance.callsOf(sep::HostSleepRequest).size();
}

TEST(BurstExample, ADataEventSoundsForItsLengthThenTheModuleAsksToSleep)
{
    ExampleHost burst("burst", -1, BurstOut);
    ASSERT_TRUE(burst.instance);
    burst.instance->queuePinUpdate(Start, BurstLength, sep::Steady, 20);
    burst.instance->queueEvent(Start + 5, sep::DataEvent, 250, 0); // level 0.25
    burst.process();

    burst.expectOutput(0, 5, 0.0f);
    burst.expectOutput(5, 25, 0.25f);
    burst.expectOutput(25, Frames, 0.0f);
    // Only the run after the burst ends finds nothing sounding and nothing queued.
    EXPECT_EQ(1u, sleepRequests(*burst.instance));
    EXPECT_TRUE(burst.instance->idle());
}

TEST(BurstExample, ALaterEventMovesTheEndAndHoldsBackTheSleepRequest)
{
    ExampleHost burst("burst", -1, BurstOut);
    ASSERT_TRUE(burst.instance);
    burst.instance->queuePinUpdate(Start, BurstLength, sep::Steady, 40);
    burst.instance->queueEvent(Start + 10, sep::DataEvent, 1000, 0);
    burst.instance->queueEvent(Start + 30, sep::DataEvent, -500, 0);
    burst.process(); // the first end, at 50, falls inside the second burst

    burst.expectOutput(0, 10, 0.0f);
    burst.expectOutput(10, 30, 1.0f);
    burst.expectOutput(30, Frames, -0.5f);
    EXPECT_EQ(0u, sleepRequests(*burst.instance));
    EXPECT_FALSE(burst.instance->idle());

    burst.process(); // the burst ends at 70, sample 6 of this block
    burst.expectOutput(0, 6, -0.5f);
    burst.expectOutput(6, Frames, 0.0f);
    EXPECT_EQ(1u, sleepRequests(*burst.instance));
}

TEST(BurstExample, TheForwardedPinHandsEveryValueToTheHost)
{
    ExampleHost burst("burst", -1, BurstOut);
    ASSERT_TRUE(burst.instance);
    burst.instance->queuePinUpdate(Start + 3, BurstThru, sep::OneShot, 77);
    burst.instance->queuePinUpdate(Start + 9, BurstThru, sep::Steady, -1);
    burst.process();

    const std::vector<sephost::HostCall> forwarded = burst.instance->callsOf(sep::HostForwardValue);
    ASSERT_EQ(2u, forwarded.size());
    EXPECT_EQ(BurstThru, forwarded[0].index);
    EXPECT_EQ(77, forwarded[0].value);
    EXPECT_EQ(BurstThru, forwarded[1].index);
    EXPECT_EQ(-1, forwarded[1].value);
    burst.expectOutput(0, Frames, 0.0f); // no data event: silence
}

} // namespace
