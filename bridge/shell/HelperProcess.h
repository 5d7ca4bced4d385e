// The helper of one shell instance: the channel both map, the helper's
// process (under Wine for a Windows library), and the round trip of a
// request through them.
//
// ask() is meant for the host's audio thread: it makes no system call but
// the futex wake-up and wait, and allocates nothing.
#pragma once

#include "HostFeatures.h"
#include "PortTable.h"
#include "channel/BridgeChannel.h"

#include <string>
#include <sys/types.h>

namespace sepbridge {

class HelperProcess {
public:
    HelperProcess(Log& log, long timeoutNanoseconds)
        : log(log)
        , timeout(timeoutNanoseconds)
    {
    }
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Creates the channel for the module of `bundle` with the table's
    // streams, starts the helper and waits until it has opened the module.
    // False, having logged why, when any of that fails.
    bool start(const std::string& bundle, double rate, uint32_t blockSize, const PortTable& table);

    void* mapping() const { return view; }
    ChannelHeader* header() const { return channelHeader(view); }

    // Sends the request the caller wrote into the channel and waits for its
    // answer. False when the helper failed: it is then ended, and the log
    // has heard of it once.
    bool ask();

private:
    void fault(const char* what);

    Log& log;
    long timeout; // how long ask() waits for an answer
    void* view = nullptr;
    std::string channelPath;
    pid_t helper = -1;
    int lifeline = -1; // the write end of the helper's standard input
    bool failed = false;
    bool logged = false;
};

} // namespace sepbridge
