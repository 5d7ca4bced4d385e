// The helper of one shell instance: the channel both map, the helper's
// process (under Wine for a Windows library), and the round trip of a
// request through them.
//
// send(), wait() and the checks of a late answer are meant for the host's
// audio thread: they allocate nothing and make no system call but the futex
// calls, until the helper is found gone or is given up; then end() and
// report() make the few calls that end it and read how it ended.
#pragma once

#include "HostFeatures.h"
#include "PortTable.h"
#include "channel/BridgeChannel.h"

#include <string>
#include <sys/types.h>

namespace sepbridge {

class HelperProcess {
public:
    explicit HelperProcess(Log& log)
        : log(log)
    {
    }
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Makes the channel for the module of `bundle` with the table's streams,
    // starts the helper and waits until it has opened the module. False,
    // having logged why, when any of that fails.
    bool start(const std::string& bundle, double rate, uint32_t blockSize, const PortTable& table);

    void* mapping() const { return view; }
    ChannelHeader* header() const { return channelHeader(view); }

    // Sends the request the caller wrote into the channel.
    void send();
    enum class Outcome { Answered, Late, Gone };
    // Waits for the answer to the last request until `deadline` (on
    // CLOCK_MONOTONIC, in nanoseconds): Late when it passed first, Gone when
    // the helper ended or crashed.
    Outcome wait(long deadline);
    // The same without waiting: whether a late answer has come in since.
    Outcome check();

    // Ends the helper when it is still there, and logs once how it ended:
    // `cause` for a helper that was still there (given up), else its exit
    // status. Called again until reported(): an ending process takes a
    // moment to leave its status.
    void end(const char* cause);
    bool reported() const { return logged; }
    const std::string& libraryPath() const { return library; }

private:
    bool gone() const;
    bool reportStatus(int attempts);
    bool started = false; // the module was opened: instantiate succeeded

    Log& log;
    std::string library;
    void* view = nullptr;
    size_t viewBytes = 0;
    pid_t helper = -1; // the helper, the leader of a process group of its own
    bool reaped = false;
    int lifeline = -1; // the write end of the helper's standard input
    int channelFile = -1; // the channel's memory file
    bool alive = false; // helperAlive is armed: the kernel wakes us when the helper ends
    uint32_t aliveWord = 0; // its value while the helper lives
    bool ended = false;
    bool noticed = false; // end() was called: its status is to be logged
    bool polled = false; // end() has waited for the status once
    bool logged = false;
    const char* givenUp = nullptr;
};

} // namespace sepbridge
