// The bridge's data ports under a host of this test's own, which sends what
// hosts send on them: the host's transport position on a tempo port
// (`modhost lv2 --tempo`) and MIDI messages on the MIDI port (`--midi`).
//
//   bridge_data_ports_tests MODHOST TEMPO_LIBRARY BURST_LIBRARY WORK
//
// The program bundles the two libraries into WORK with MODHOST first.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "support/ExpectedDelayTime.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string tempoBundle;
std::string burstBundle;

std::vector<std::string> uris;
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i) {
        if (uris[i] == uri)
            return static_cast<LV2_URID>(i + 1);
    }
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

std::vector<std::string> logLines;
int logVprintf(LV2_Log_Handle, LV2_URID, const char* format, va_list arguments)
{
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    logLines.emplace_back(line);
    return 0;
}
int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = logVprintf(handle, type, format, arguments);
    va_end(arguments);
    return result;
}

constexpr uint32_t Block = 256;

// One instance of a bundle's plug-in, its ports connected by index: float
// buffers for the audio and control ports, an atom sequence for each atom
// port, which the test fills event by event.
class Host {
public:
    Host(const std::string& bundle, uint32_t portCount, std::vector<uint32_t> atomPorts)
        : buffers(portCount, std::vector<float>(Block, 0.0f))
        , sequences(portCount)
        , forges(portCount)
        , frames(portCount)
    {
        library = dlopen((bundle + "/sep_lv2_shell.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        const auto entry =
            reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
        descriptor = entry(0);
        map = {nullptr, mapUri};
        log = {nullptr, logPrintf, logVprintf};
        options[0] = {LV2_OPTIONS_INSTANCE, 0, mapUri(nullptr, LV2_BUF_SIZE__maxBlockLength),
            sizeof(int32_t), mapUri(nullptr, LV2_ATOM__Int), &maxBlock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature = {LV2_URID__map, &map};
        logFeature = {LV2_LOG__log, &log};
        optionsFeature = {LV2_OPTIONS__options, options};
        const LV2_Feature* features[] = {&mapFeature, &logFeature, &optionsFeature, nullptr};
        handle = descriptor->instantiate(descriptor, 48000.0, (bundle + "/").c_str(), features);
        if (handle == nullptr)
            return;
        for (uint32_t port = 0; port < portCount; ++port)
            descriptor->connect_port(handle, port, buffers[port].data());
        for (const uint32_t port : atomPorts) {
            sequences[port].assign(8192, 0);
            descriptor->connect_port(handle, port, sequences[port].data());
            clear(port);
        }
        descriptor->activate(handle);
    }
    ~Host()
    {
        if (handle != nullptr) {
            descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
        if (library != nullptr)
            dlclose(library);
    }

    bool ready() const { return handle != nullptr; }

    void clear(uint32_t port)
    {
        lv2_atom_forge_init(&forges[port], &map);
        lv2_atom_forge_set_buffer(&forges[port], sequences[port].data(), sequences[port].size());
        lv2_atom_forge_sequence_head(&forges[port], &frames[port], 0);
    }
    // A time:Position as jalv sends it: the frame, the speed and the tempo.
    void position(uint32_t port, int64_t frame, float beatsPerMinute)
    {
        LV2_Atom_Forge& forge = forges[port];
        lv2_atom_forge_frame_time(&forge, frame);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, mapUri(nullptr, LV2_TIME__Position));
        lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__frame));
        lv2_atom_forge_long(&forge, frame);
        lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__speed));
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, beatsPerMinute);
        lv2_atom_forge_pop(&forge, &object);
    }
    void midi(uint32_t port, int64_t frame, const std::vector<uint8_t>& bytes)
    {
        LV2_Atom_Forge& forge = forges[port];
        lv2_atom_forge_frame_time(&forge, frame);
        lv2_atom_forge_atom(
            &forge, static_cast<uint32_t>(bytes.size()), mapUri(nullptr, LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // A pin update on the pin_updates port: [pin, value].
    void update(uint32_t port, int64_t frame, std::vector<int32_t> words)
    {
        LV2_Atom_Forge& forge = forges[port];
        lv2_atom_forge_frame_time(&forge, frame);
        lv2_atom_forge_vector(
            &forge, sizeof(int32_t), forge.Int, static_cast<uint32_t>(words.size()), words.data());
    }
    void run(uint32_t count = Block) { descriptor->run(handle, count); }

    std::vector<std::vector<float>> buffers; // by port

private:
    std::vector<std::vector<uint8_t>> sequences;
    std::vector<LV2_Atom_Forge> forges;
    std::vector<LV2_Atom_Forge_Frame> frames;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    LV2_URID_Map map{};
    LV2_Log_Log log{};
    int32_t maxBlock = Block;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{}, logFeature{}, optionsFeature{};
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
    host.clear(HostTime);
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

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: bridge_data_ports_tests MODHOST TEMPO BURST WORK\n");
        return 64;
    }
    const std::string modhost = argv[1], work = argv[4];
    tempoBundle = work + "/tempo.lv2";
    burstBundle = work + "/burst.lv2";
    const std::string tempoCommand =
        modhost + " lv2 --tempo BPM '" + argv[2] + "' '" + tempoBundle + "'";
    const std::string burstCommand =
        modhost + " lv2 --midi '" + argv[3] + "' '" + burstBundle + "'";
    if (std::system(tempoCommand.c_str()) != 0 || std::system(burstCommand.c_str()) != 0) {
        std::fprintf(stderr, "bridge_data_ports_tests: modhost lv2 failed\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
