#include "ProbeModule.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace septest {

Journal::Journal()
{
    // Room enough that journalling inside a measured window allocates nothing.
    trace.reserve(1 << 16);
    describeAsked.reserve(256);
    describeRecords.reserve(256);
    dataStamps.reserve(256);
    shortWords.reserve(256);
    opcode4Arguments.reserve(16);
    opcode5Arguments.reserve(16);
}

void Journal::add(const char* format, ...)
{
    char token[64];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(token, sizeof token, format, arguments);
    va_end(arguments);
    if (!trace.empty())
        trace += ' ';
    trace += token;
}

ProbeModule::ProbeModule(sep::HostCallback callback, Journal& journal, std::vector<PinSpec> pins)
    : ModuleBase(callback)
    , journal(journal)
    , specs(std::move(pins))
{
    setProcessRoutine(&ProbeModule::routineA);
}

void ProbeModule::onPinChange(sep::Pin& pin)
{
    journal.add("P%ds%d@%u", pin.index(), pin.status(), sampleClock());
    if (afterPinChange)
        afterPinChange(pin);
}

ProbeModule::~ProbeModule() { journal.add("~"); }

void ProbeModule::close() { journal.add("close"); }

bool ProbeModule::describeModule(sep::ModuleInfo* info)
{
    if (answersDescribeModule)
        info->name = "probe";
    return answersDescribeModule;
}

bool ProbeModule::describePin(int32_t index, sep::PinDescription* description)
{
    journal.describeAsked.push_back(index);
    journal.describeRecords.push_back(description);
    if (index < 0 || static_cast<size_t>(index) >= specs.size())
        return false;
    description->variableAddress = specs[index].variable;
    description->direction = sep::PinInput;
    description->dataType = static_cast<int32_t>(specs[index].dataType);
    description->name = "probe pin";
    return true;
}

bool ProbeModule::answerOpcode5(intptr_t argument)
{
    journal.opcode5Arguments.push_back(argument);
    return answersOpcode5;
}

bool ProbeModule::answerOpcode4(intptr_t argument)
{
    journal.opcode4Arguments.push_back(argument);
    return answersOpcode4;
}

void ProbeModule::onDataEvent(uint32_t timeStamp, int32_t word, uint16_t shortWord)
{
    journal.add("D%d@%u", word, sampleClock());
    journal.dataStamps.push_back(timeStamp);
    journal.shortWords.push_back(shortWord);
    if (afterDataEvent)
        afterDataEvent(word);
}

void ProbeModule::routineA(int32_t offset, int32_t frames)
{
    journal.add("A%d,%d@%u", offset, frames, sampleClock());
}

void ProbeModule::routineB(int32_t offset, int32_t frames)
{
    journal.add("B%d,%d@%u", offset, frames, sampleClock());
}

void ProbeModule::deferred()
{
    journal.add("C@%u", sampleClock());
    if (afterDeferred)
        afterDeferred();
}

void queue(sep::ModuleBase& module, uint32_t timeStamp, int32_t kind, int32_t param1,
    int32_t param2, intptr_t param3)
{
    const HostEventRecord record{timeStamp, kind, param1, param2, param3};
    module.queueEvent(&record);
}

} // namespace septest
