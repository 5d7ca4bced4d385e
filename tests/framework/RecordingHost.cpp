#include "RecordingHost.h"

#include <algorithm>
#include <iterator>

namespace septest {
namespace {

RecordingHost* activeHost = nullptr;

} // namespace

RecordingHost::RecordingHost()
    : previous(activeHost)
{
    calls.reserve(256); // so that recording inside a measured window allocates nothing
    activeHost = this;
}

RecordingHost::~RecordingHost() { activeHost = previous; }

intptr_t SEP_CDECL RecordingHost::callback(sep::ModuleDescriptor* descriptor, int32_t opcode,
    int32_t index, int32_t value, intptr_t pointer, float number)
{
    RecordingHost* host = activeHost;
    if (host == nullptr)
        return 0;
    host->calls.push_back({descriptor, opcode, index, value, pointer, number});
    const auto answer = host->answers.find(opcode);
    return answer != host->answers.end() ? answer->second : 0;
}

std::vector<RecordedCall> RecordingHost::callsOf(int32_t opcode) const
{
    std::vector<RecordedCall> matching;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(matching),
        [opcode](const RecordedCall& call) { return call.opcode == opcode; });
    return matching;
}

} // namespace septest
