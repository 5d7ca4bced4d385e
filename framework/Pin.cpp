#include <sep/Pin.h>

#include <sep/ModuleBase.h>
#include <sep/abi/HostCallback.h>

#include <cstring>

namespace sep {

void Pin::init(ModuleBase* owner, int32_t index, uint32_t dataType, void* variable)
{
    variable_ = variable;
    owner_ = owner;
    index_ = index;
    status_ = Steady;
    dataType_ = dataType;
}

void Pin::update(int32_t status, int32_t value)
{
    status_ = status;
    switch (dataType_) {
    case Enumerated: {
        // A 16-bit store: the bytes of a wider variable beyond these two stay.
        const uint16_t low = static_cast<uint16_t>(value);
        std::memcpy(variable_, &low, sizeof low);
        break;
    }
    case Boolean:
        *static_cast<uint8_t*>(variable_) = value != 0 ? 1 : 0;
        break;
    case Integer:
        std::memcpy(variable_, &value, sizeof value);
        break;
    case Forwarded:
        owner_->hostCall(HostForwardValue, index_, value);
        break;
    default: // Stream and the unnamed codes carry the status only
        break;
    }
    owner_->onPinChange(*this);
    // Tested on the argument: a status the owner set during a OneShot
    // notification is overwritten, one set during any other is kept.
    if (status == OneShot)
        status_ = Steady;
}

intptr_t Pin::sendStatus(intptr_t time, int32_t status)
{
    return owner_->hostCall(HostReportStatus, index_, status, time);
}

intptr_t Pin::sendOpcode4(intptr_t time, int32_t value)
{
    return owner_->hostCall(HostPinOperation, index_, value, time);
}

bool Pin::queryOpcode1() { return owner_->hostCall(HostQueryPin, index_) != 0; }

float Pin::currentSample()
{
    if (!owner_->hasHost() || variable_ == nullptr)
        return 0.0f;
    const float* buffer = *static_cast<float* const*>(variable_);
    if (buffer == nullptr)
        return 0.0f;
    const uint32_t start = static_cast<uint32_t>(owner_->hostCall(HostBufferStart, index_));
    return buffer[owner_->sampleClock() - start];
}

} // namespace sep
