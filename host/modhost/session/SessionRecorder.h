// Writes a session file while a host drives a module: installed as the
// observer of every instance the host creates, it writes each request as it
// is answered, the samples of every connected stream around each process
// call and every call the module makes to the host. Equal samples in a row
// become one run; a process call equal to the one before (same samples, same
// calls, the next frames) becomes part of an `again` line.
#pragma once

#include "session/SessionFile.h"

#include "host/HostInstance.h"

#include <map>
#include <string>
#include <vector>

namespace modhost {

// Where the recorder's lines go, in order.
class SessionSink {
public:
    virtual ~SessionSink() = default;
    virtual void write(const std::string& text) = 0;
};

class SessionRecorder : public sephost::RequestObserver {
public:
    // Writes the header and one '#' line per comment. `out` stays the
    // caller's.
    SessionRecorder(SessionSink& out, const std::vector<std::string>& comments);

    void before(
        const sephost::HostInstance& instance, const sephost::HostRequest& request) override;
    void after(const sephost::HostInstance& instance, const sephost::HostRequest& request,
        int32_t result) override;
    void hostCall(const sephost::HostInstance& instance, const sephost::HostCall& call,
        intptr_t answer) override;

    // Writes what is still held back (a pending `again`).
    void finish();

private:
    struct Block {
        int32_t offset = 0;
        int32_t frames = 0;
        uint32_t time = 0;
        std::vector<PinSamples> inputs;
        std::vector<PinSamples> outputs;
        std::vector<RecordedCall> calls;
    };

    void begin(const sephost::HostInstance& observed);
    void endBlock();
    // What the recorder keeps of a request: the connected buffers, the
    // described pins, whether the instance is alive.
    void learn(const SessionRequest& recorded, const sephost::HostRequest& request);
    std::string commentOf(const SessionRequest& recorded) const;
    void line(const std::string& text, const std::string& comment = std::string());
    void writeAnswers(const sephost::HostInstance& instance, bool inProcess);
    void writeCalls();
    void writeBlock(const Block& block);
    void flushRepeats();
    std::vector<PinSamples> samplesOf(bool inputs, int32_t offset, int32_t frames) const;

    SessionSink& out;
    const sephost::HostInstance* instance = nullptr;
    sephost::HostAnswers written; // the answers the file has told so far
    std::map<int32_t, int32_t> directions; // described pins
    std::map<int32_t, std::string> pinNames;
    std::map<int32_t, float*> connected; // pin -> buffer
    std::vector<RecordedCall> calls; // of the request under way
    std::vector<intptr_t> answers;
    Block block; // the process call under way
    Block previous; // the last one written
    bool hasPrevious = false;
    uint32_t repeats = 0; // calls equal to `previous` since it was written
};

// "status of pin 3 \"delay time\": OneShot (1) at sample 100", with the pins
// named as the session described them.
std::string describeRecordedCall(
    const RecordedCall& call, const std::map<int32_t, std::string>& pinNames);

} // namespace modhost
