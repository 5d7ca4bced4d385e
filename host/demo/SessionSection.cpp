// A short session as a host runs one: block size 256, process calls of 256
// frames at 120 BPM, and a change of "quantize" from a quarter note to an
// eighth queued for sample 100. It shows the samples around the change and
// every host call the module made, with the block it came in.
#include "Sections.h"

#include "TempoPins.h"

#include "host/ModulePins.h"

#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sepdemo {
namespace {

constexpr int32_t BlockFrames = 256;
constexpr int Blocks = 4;
constexpr uint32_t ChangeAt = 100;

int32_t choiceValue(
    const std::vector<sephost::PinChoice>& choices, const std::string& label, int32_t otherwise)
{
    const sephost::PinChoice* choice = sephost::choiceLabelled(choices, label);
    return choice != nullptr ? choice->value : otherwise;
}

void printCall(const sephost::HostCall& call, uint32_t blockEnd, bool last)
{
    switch (call.opcode) {
    case sep::HostReportStatus:
        std::printf("      opcode 0  status of pin %d: %d, at sample clock %u\n", call.index,
            call.value, static_cast<uint32_t>(call.pointer));
        break;
    case sep::HostSleepRequest:
        std::printf("      opcode 10 sleep request%s\n",
            last ? (", at the end of the block (sample clock " + std::to_string(blockEnd) + ")")
                       .c_str()
                 : "");
        break;
    default:
        std::printf("      opcode %d index %d value %d pointer %ld\n", call.opcode, call.index,
            call.value, static_cast<long>(call.pointer));
        break;
    }
}

} // namespace

void printSession(sephost::MainFunction main)
{
    std::printf(
        "Session: block size %d, process calls of %d frames, 120 BPM\n", BlockFrames, BlockFrames);
    sephost::HostInstance host(main);
    if (!host.created())
        return;
    host.open();
    host.setBlockSize(BlockFrames);
    TempoPins pins;
    if (!pins.find(host))
        return;

    std::vector<float> tempo(BlockFrames, 120.0f);
    std::vector<float> delay(BlockFrames, 0.0f);
    host.connectStream(pins.bpm, tempo.data());
    host.connectStream(pins.delayTime, delay.data());

    const int32_t quarter = choiceValue(pins.noteLengths, "1/4 note", 2);
    const int32_t eighth = choiceValue(pins.noteLengths, "1/8 note", 3);
    host.queuePinUpdate(0, pins.quantize, sep::OneShot, quarter);
    host.queuePinUpdate(ChangeAt, pins.quantize, sep::OneShot, eighth);
    std::printf("  queued before the first block: \"quantize\" = 1/4 note (%d) at sample 0,\n"
                "  \"quantize\" = 1/8 note (%d) at sample %u\n\n",
        quarter, eighth, ChangeAt);
    host.clearCalls();

    uint32_t blockStart = 0;
    for (int block = 0; block < Blocks; ++block) {
        host.process(0, BlockFrames);
        const uint32_t blockEnd = blockStart + BlockFrames;
        if (block == 0) {
            std::printf("  output around the change:\n");
            for (uint32_t p = ChangeAt - 2; p <= ChangeAt + 2; ++p)
                std::printf("    sample %3u  %.7g  (%.3f ms)\n", p, delay[p],
                    static_cast<double>(delay[p]) * 100.0 * 1000.0);
            std::printf("  host calls, by block:\n");
        }
        std::printf(
            "    block [%u, %u):%s\n", blockStart, blockEnd, host.calls().empty() ? " none" : "");
        const std::vector<sephost::HostCall>& calls = host.calls();
        for (size_t i = 0; i < calls.size(); ++i)
            printCall(calls[i], blockEnd, i + 1 == calls.size());
        host.clearCalls();
        blockStart = blockEnd;
    }
    std::printf("\n");
}

} // namespace sepdemo
