#include <sep/Pin.h>

#include <sep/ModuleBase.h>
#include <sep/abi/HostCallback.h>

namespace sep {

void Pin::init(ModuleBase* owner, int32_t index, uint32_t dataType, void* variable)
{
    variable_ = variable;
    owner_ = owner;
    index_ = index;
    status_ = Steady;
    dataType_ = dataType;
}

intptr_t Pin::sendOpcode4(intptr_t time, int32_t value)
{
    return owner_ != nullptr ? owner_->hostCall(HostPinOperation, index_, value, time) : 0;
}

bool Pin::queryOpcode1()
{
    return owner_ != nullptr && owner_->hostCall(HostQueryPin, index_) != 0;
}

float Pin::currentSample()
{
    if (owner_ == nullptr || !owner_->hasHost() || variable_ == nullptr)
        return 0.0f;
    const float* buffer = *static_cast<float* const*>(variable_);
    if (buffer == nullptr)
        return 0.0f;
    const uint32_t start = static_cast<uint32_t>(owner_->hostCall(HostBufferStart, index_));
    // The position comes from the host's answer: only one inside the block
    // the host announced is read, so that no answer reaches past the buffer.
    const uint32_t position = owner_->sampleClock() - start;
    const int32_t frames = owner_->blockSize();
    if (frames <= 0 || position >= static_cast<uint32_t>(frames))
        return 0.0f;
    return buffer[position];
}

} // namespace sep
