// Records a session while a host drives a module: installed as the observer
// of every instance the host creates (two alive at once at most, their
// requests interleaved as they come), it hands each request to a
// SessionWriter as it is answered, with the samples of every connected
// stream around each process call and every call the module makes to the
// host. Equal samples in a row become one run; a process call equal to the
// one before (same samples, same calls, the next frames) becomes part of an
// `again` line.
#pragma once

#include "session/SessionFile.h"
#include "session/SessionWriter.h"

#include "host/HostInstance.h"

#include <map>
#include <string>
#include <vector>

namespace modhost {

class SessionRecorder : public sephost::RequestObserver {
public:
    // Writes through `writer`, which stays the caller's.
    explicit SessionRecorder(SessionWriter& writer);

    void before(
        const sephost::HostInstance& instance, const sephost::HostRequest& request) override;
    void after(const sephost::HostInstance& instance, const sephost::HostRequest& request,
        int32_t result) override;
    void hostCall(const sephost::HostInstance& instance, const sephost::HostCall& call,
        intptr_t answer) override;

    // Writes what is still held back (a pending `again`) and the end line:
    // a session that does not reach this has none, and replay refuses it.
    void finish();

private:
    // What the recorder keeps of one instance alive.
    struct Recorded {
        int32_t number = 0; // in the order of the creates, from 1
        sephost::HostAnswers written; // the answers the file has told so far
        std::map<int32_t, int32_t> directions; // described pins
        std::map<int32_t, float*> connected; // pin -> buffer
    };

    void begin(const sephost::HostInstance& observed);
    // The request under way goes to `observed`: its instance is recorded.
    void turnTo(const sephost::HostInstance& observed);
    void endBlock();
    // What the recorder keeps of a request: the connected buffers, the
    // described pins' directions, whether the instance is alive.
    void learn(const SessionRequest& recorded, const sephost::HostRequest& request);
    void writeAnswers(const sephost::HostInstance& instance, bool inProcess);
    void flushRepeats();
    std::vector<PinSamples> samplesOf(bool inputs, int32_t offset, int32_t frames) const;

    SessionWriter& writer;
    std::map<const sephost::HostInstance*, Recorded> instances; // alive
    Recorded* recording = nullptr; // the instance of the request under way
    int32_t created = 0;
    std::vector<RecordedCall> calls; // of the request under way
    SessionRequest block; // the process call under way
    SessionRequest previous; // the last one written
    bool hasPrevious = false;
    uint32_t repeats = 0; // calls equal to `previous` since it was written
};

} // namespace modhost
