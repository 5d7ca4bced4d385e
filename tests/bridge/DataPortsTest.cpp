// The bridge's data ports under a host of this test's own, which sends what
// hosts send on them: the host's transport position on a tempo port
// (`modhost lv2 --tempo`) and MIDI messages on the MIDI port (`--midi`).
//
//   bridge_data_ports_tests TEMPO_BUNDLE BURST_BUNDLE
//
// TEMPO_BUNDLE holds the tempo module bundled with --tempo BPM, BURST_BUNDLE
// the burst example bundled with --midi, each by the target's modhost
// beforehand (a Windows library's helper runs under Wine).
#include "ShellHost.h"
#include "support/ExpectedDelayTime.h"

#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace shelltest;

std::string tempoBundle;
std::string burstBundle;

// One instance of a bundle's plug-in, its ports connected by index: float
// buffers for the audio and control ports, an atom sequence for each atom
// port, which the test fills event by event and each run empties.
class Host {
public:
    Host(const std::string& bundle, uint32_t portCount, const std::vector<uint32_t>& atomPorts)
        : buffers(portCount, std::vector<float>(Block, 0.0f))
        , sequences(portCount)
        , instance(bundle)
    {
        if (!instance.ready())
            return;
        for (uint32_t port = 0; port < portCount; ++port)
            instance.connect(port, buffers[port].data());
        for (const uint32_t port : atomPorts) {
            sequences[port] = std::make_unique<AtomSequence>(8192);
            instance.connect(port, sequences[port]->data());
        }
        instance.activate();
    }

    bool ready() const { return instance.ready(); }

    // A time:Position as jalv sends it: the frame, the speed and the tempo.
    void position(uint32_t port, int64_t frame, float beatsPerMinute)
    {
        LV2_Atom_Forge& forge = sequences[port]->at(frame);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, mapUri(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, mapUri(LV2_TIME__frame));
        lv2_atom_forge_long(&forge, frame);
        lv2_atom_forge_key(&forge, mapUri(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_key(&forge, mapUri(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, beatsPerMinute);
        lv2_atom_forge_pop(&forge, &object);
    }
    void midi(uint32_t port, int64_t frame, const std::vector<uint8_t>& bytes)
    {
        LV2_Atom_Forge& forge = sequences[port]->at(frame);
        lv2_atom_forge_atom(
            &forge, static_cast<uint32_t>(bytes.size()), mapUri(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // A pin update on the pin_updates port: [pin, value].
    void update(uint32_t port, int64_t frame, const std::vector<int32_t>& words)
    {
        sequences[port]->update(frame, words);
    }
    void run(uint32_t count = Block)
    {
        instance.run(count);
        for (const std::unique_ptr<AtomSequence>& sequence : sequences) {
            if (sequence)
                sequence->clear();
        }
    }

    std::vector<std::vector<float>> buffers; // by port

private:
    std::vector<std::unique_ptr<AtomSequence>> sequences; // by port; null: not an atom port
    ShellInstance instance;
};

// The tempo module bundled with --tempo BPM: its ports.
enum TempoPort : uint32_t { HostTime, Quantize, Dotted, Delay, TempoUpdates, TempoPorts };

// The delay follows the host's tempo from each position's frame on, 120
// before the first; a sleeping module is woken by a new tempo.
TEST(TempoPort, TheDelayFollowsTheHostsPositions)
{
    Host host(tempoBundle, TempoPorts, {HostTime, TempoUpdates});
    ASSERT_TRUE(host.ready());
    std::vector<float>& delay = host.buffers[Delay];
    host.buffers[Quantize][0] = 2.0f; // 1/4 note
    host.run();
    EXPECT_EQ(septest::expectedDelayTime(120.0f, 2, 0), delay[Block - 1]);

    host.position(HostTime, 100, 90.0f);
    host.position(HostTime, 200, 140.5f);
    host.run();
    for (uint32_t frame = 0; frame < Block; ++frame) {
        const float tempo = frame < 100 ? 120.0f : frame < 200 ? 90.0f : 140.5f;
        ASSERT_EQ(septest::expectedDelayTime(tempo, 2, 0), delay[frame]) << "frame " << frame;
    }
    // No position: the tempo holds, and the module falls asleep.
    for (int block = 0; block < 20; ++block)
        host.run();
    EXPECT_EQ(septest::expectedDelayTime(140.5f, 2, 0), delay[0]);
    host.position(HostTime, 0, 60.0f);
    host.run();
    EXPECT_EQ(septest::expectedDelayTime(60.0f, 2, 0), delay[0]);
    EXPECT_EQ(septest::expectedDelayTime(60.0f, 2, 0), delay[Block - 1]);
    EXPECT_TRUE(logLines.empty()) << logLines.front();
}

// The burst example bundled with --midi: its ports.
enum BurstPort : uint32_t { Length, Thru, Out, BurstUpdates, MidiIn, BurstPorts };

// Each MIDI message is a data event at its frame, whose 32-bit word the
// burst takes as its level in thousandths: a burst of `length` frames.
struct MidiCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool sounds; // a data event: a burst of its word's level
    int32_t word;
};

class MidiPort : public ::testing::TestWithParam<MidiCase> { };

TEST_P(MidiPort, EachMessageIsADataEventAtItsFrame)
{
    Host host(burstBundle, BurstPorts, {BurstUpdates, MidiIn});
    ASSERT_TRUE(host.ready());
    constexpr uint32_t At = 37;
    constexpr uint32_t Frames = 10;
    host.buffers[Length][0] = static_cast<float>(Frames);
    host.run();
    host.midi(MidiIn, At, GetParam().bytes);
    host.run();
    const float level = static_cast<float>(GetParam().word) / 1000.0f;
    for (uint32_t frame = 0; frame < Block; ++frame) {
        const bool inBurst = GetParam().sounds && frame >= At && frame < At + Frames;
        ASSERT_EQ(inBurst ? level : 0.0f, host.buffers[Out][frame]) << "frame " << frame;
    }
    EXPECT_TRUE(logLines.empty()) << logLines.front();
}

const MidiCase midiCases[] = {
    {"NoteOnGivesTheVelocity", {0x90, 60, 100}, true, 100},
    {"NoteOffGivesItsVelocity", {0x81, 60, 64}, true, 64},
    {"ControlChangeGivesTheValue", {0xB3, 7, 127}, true, 127},
    {"ProgramChangeGivesTheProgram", {0xC0, 5}, true, 5},
    {"ChannelPressure", {0xDF, 90}, true, 90},
    {"PitchBendGivesItsFourteenBits", {0xE0, 0x01, 0x40}, true, 8193},
    {"SongPositionToo", {0xF2, 0x7F, 0x7F}, true, 16383},
    {"SystemExclusiveIsLeftOut", {0xF0, 0x7E, 0x7F, 0xF7}, false, 0},
    {"ADataByteAbove127IsLeftOut", {0x90, 60, 200}, false, 0},
    {"AShortMessageIsLeftOut", {0x90, 60}, false, 0},
    {"RunningStatusIsLeftOut", {60, 100}, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, MidiPort, ::testing::ValuesIn(midiCases),
    [](const ::testing::TestParamInfo<MidiCase>& info) { return std::string(info.param.name); });

// Data events keep their frames among the pin updates: notes at frames 3
// and 20, and a length of 5 set on the atom port at frame 10, which makes
// the second burst short and leaves the first as it began.
TEST(MidiPort, MessagesAndPinUpdatesKeepTheirFrames)
{
    Host host(burstBundle, BurstPorts, {BurstUpdates, MidiIn});
    ASSERT_TRUE(host.ready());
    host.buffers[Length][0] = 100.0f;
    host.run();
    host.midi(MidiIn, 3, {0x90, 60, 50});
    host.midi(MidiIn, 20, {0x90, 62, 80});
    host.update(BurstUpdates, 10, {0, 5});
    host.run();
    const std::vector<float>& out = host.buffers[Out];
    for (uint32_t frame = 0; frame < Block; ++frame) {
        const float expected = frame < 3 ? 0.0f
            : frame < 20                 ? 50 / 1000.0f
            : frame < 25                 ? 80 / 1000.0f
                                         : 0.0f;
        ASSERT_EQ(expected, out[frame]) << "frame " << frame;
    }
}

// With a tempo port and a MIDI port fed on every block, run() still makes
// no allocation, takes no lock and makes no system call but the futex calls:
// the host's positions, MIDI messages and pin updates in one thread under
// the filter, on a bundle of each kind.
TEST(DataPorts, RunMakesNoAllocationLockOrSystemCallButTheFutex)
{
    Host tempo(tempoBundle, TempoPorts, {HostTime, TempoUpdates});
    Host burst(burstBundle, BurstPorts, {BurstUpdates, MidiIn});
    ASSERT_TRUE(tempo.ready());
    ASSERT_TRUE(burst.ready());
    tempo.buffers[Quantize][0] = 2.0f;
    burst.buffers[Length][0] = 10.0f;
    const auto play = [&](int block) {
        tempo.position(HostTime, block % Block, 60.0f + static_cast<float>(block % 180));
        tempo.update(TempoUpdates, 7, {1, block % 7}); // quantize
        const uint8_t velocity = static_cast<uint8_t>(1 + block % 127);
        burst.midi(MidiIn, block * 13 % Block, {0x90, 60, velocity});
        burst.update(BurstUpdates, 3, {0, 5 + block % 20}); // length
        tempo.run();
        burst.run();
    };
    // The first runs, outside the filter, read the thread's scheduling and
    // map every URI the blocks use.
    play(0);
    float delay = 0.0f, level = 0.0f;
    const RunCounts counts = watchedRuns([&] {
        for (int block = 1; block <= 2000; ++block)
            play(block);
        tempo.position(HostTime, 0, 120.0f);
        tempo.update(TempoUpdates, 0, {1, 2});
        tempo.run();
        delay = tempo.buffers[Delay][Block - 1];
        burst.midi(MidiIn, 0, {0x90, 60, 100});
        burst.run();
        level = burst.buffers[Out][0];
    });
    ASSERT_TRUE(counts.filtered) << "the system refused the seccomp filter";
    EXPECT_TRUE(counts.none()) << counts.text();
    EXPECT_EQ(septest::expectedDelayTime(120.0f, 2, 0), delay);
    EXPECT_EQ(100 / 1000.0f, level);
    EXPECT_TRUE(logLines.empty()) << logLines.front();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bridge_data_ports_tests TEMPO_BUNDLE BURST_BUNDLE\n");
        return 64;
    }
    tempoBundle = argv[1];
    burstBundle = argv[2];
    return RUN_ALL_TESTS();
}
