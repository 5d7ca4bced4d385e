// A module built on the framework for its own tests. It describes whatever
// pins a test gives it and writes everything the framework asks of it into a
// Journal that belongs to the test, so the journal outlives the module and
// shows what happened in order, also across destruction.
//
// Trace tokens, separated by one space (clock = sampleClock() at the time):
//   A<offset>,<frames>@<clock>   routine A ran (the default routine)
//   B<offset>,<frames>@<clock>   routine B ran
//   P<index>s<status>@<clock>    onPinChange for that pin, its status then
//   D<word>@<clock>              onDataEvent; its stamp and 16-bit word are kept aside
//   C@<clock>                    the deferred routine ran
//   close                        close
//   ~                            the destructor
#pragma once

#include <sep/ModuleBase.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace septest {

struct Journal {
    Journal();
    // Appends one token; allocates nothing while the trace has room.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string trace;
    std::vector<int32_t> describeAsked; // every describePin index, in order
    std::vector<const sep::PinDescription*> describeRecords; // the record of each of those calls
    std::vector<uint32_t> dataStamps; // onDataEvent's first argument
    std::vector<uint16_t> shortWords; // onDataEvent's third argument
    std::vector<intptr_t> opcode4Arguments;
    std::vector<intptr_t> opcode5Arguments;
};

class ProbeModule : public sep::ModuleBase {
public:
    struct PinSpec {
        uint32_t dataType; // a PinDataType code, or any other value
        void* variable;
    };

    ProbeModule(sep::HostCallback callback, Journal& journal, std::vector<PinSpec> pins = {});

    void onPinChange(sep::Pin& pin) override;
    ~ProbeModule() override;
    void close() override;
    bool describeModule(sep::ModuleInfo* info) override;
    bool describePin(int32_t index, sep::PinDescription* description) override;
    bool answerOpcode5(intptr_t argument) override;
    bool answerOpcode4(intptr_t argument) override;
    void onDataEvent(uint32_t timeStamp, int32_t word, uint16_t shortWord) override;

    void routineA(int32_t offset, int32_t frames);
    void routineB(int32_t offset, int32_t frames);
    void deferred();

    // Run after the journal entry of the same call, for tests that act
    // from inside a notification, a data event or a deferred call.
    std::function<void(sep::Pin&)> afterPinChange;
    std::function<void(int32_t word)> afterDataEvent;
    std::function<void()> afterDeferred;

    // Answers of the four bool operations.
    bool answersDescribeModule = false;
    bool answersOpcode4 = false;
    bool answersOpcode5 = false;

private:
    Journal& journal;
    std::vector<PinSpec> specs;
};

// Queues an event as a host does with dispatcher opcode 7: from a 20-byte
// record that ends with the call.
void queue(sep::ModuleBase& module, uint32_t timeStamp, int32_t kind, int32_t param1 = 0,
    int32_t param2 = 0, intptr_t param3 = 0);

// The host's 20 bytes of a TimedEvent.
using HostEventRecord = sep::EventRecord;

} // namespace septest
