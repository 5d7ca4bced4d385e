// A generated host session: what `modhost fuzz` plays against a module, one
// step per host request, drawn from a seed. Every step is a request the
// contract lets a host make at that point, so a module that keeps the rules
// comes through any script: process calls before open, blocks from 0 frames
// up to the announced block size, pin updates through each pin's values
// with statuses 0, 1, 2 and above, events due at once, later or already
// stale, resumes after the host's clock moved on, idle questions, and the
// settings changed in the middle (an odd value always followed by a sound
// one before the next block).
//
// The stream inputs are not steps: every input stream plays the stimulus
// families over the whole session (Stimulus.h), drawn from `inputSeed`, and
// the host tells its status as the signal changes. So a script stays
// truthful about its inputs however it is cut or shrunk.
#pragma once

#include "harness/ModuleFacts.h"
#include "harness/Session.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

struct FuzzStep {
    enum Kind : uint8_t {
        Open, // open, then the sample rate and block size, then connect
        Process, // `number` frames
        Queue, // `event`, its time stamp counted from the host's time then
        Resume, // the host's clock moves `number` frames on, then resume
        Idle, // dispatcher opcode 10
        SampleRate, // `rate`
        BlockSize, // `number`
        DescribePin, // pin `number`
        DescribeModule,
    };
    Kind kind = Process;
    int32_t number = 0;
    float rate = 0.0f;
    ScriptEvent event{};
};

struct FuzzScript {
    uint32_t seed = 0; // the one it was drawn from
    uint32_t inputSeed = 0; // of the stream inputs
    uint32_t startTime = 0; // the host's sample time at the first step
    int32_t hostPins = 0; // the host's pin count
    int32_t blockSize = 64; // announced at open
    float sampleRate = 44100.0f; // announced at open
    std::vector<FuzzStep> steps;
};

// A script for a module of these pins, drawn from `seed`.
FuzzScript generateScript(const ModuleFacts& facts, uint32_t seed);

// The settings a host processes at; the others a module must survive, and
// a host announces a sound one before it processes again.
bool soundSampleRate(float rate); // 1000 to 10^6
bool soundBlockSize(int32_t frames); // 1 to 65536

// Frames the script's stream buffers need: every process call's and every
// frame a resume moves the clock on.
uint32_t scriptFrames(const FuzzScript& script);
// Requests the script makes: each step one (an open four: open, rate,
// block size, connect).
uint32_t scriptRequests(const FuzzScript& script);

// The script as text and back, for the child that plays it in another
// process (on Windows). Throws InputError for text that is not a script.
std::string scriptText(const FuzzScript& script);
FuzzScript parseScript(const std::string& text);

// "process 64", "queue update pin 2 status 1 value 3 at +5", ...
std::string describeStep(const FuzzStep& step);

} // namespace modhost
