// One connection point of a module: binds the host's updates for it to a
// variable of the concrete module, by data type, and notifies the module.
#pragma once

#include <sep/Visibility.h>
#include <sep/abi/Pins.h>

#include <cstdint>
#include <cstring>

namespace sep {

class ModuleBase;

class Pin {
public:
    // An inert pin, bound to nothing: it has no owner, its status reads
    // Steady, its index -1, and every operation below does nothing (no
    // store, no notification, no host call; the calls answer 0, false or
    // 0.0). The module base creates the whole pin table this way and inits
    // every element at once; ModuleBase::pin hands out an inert pin for an
    // index outside the table, before open included.
    Pin() = default;
    virtual ~Pin() = default;

    // Binds the pin; status becomes Steady.
    SEP_LOCAL void init(ModuleBase* owner, int32_t index, uint32_t dataType, void* variable);

    // Whether the pin is bound to nothing (see the constructor).
    bool inert() const { return owner_ == nullptr; }

    // Applies one host update: stores the status, stores or forwards the value
    // by data type, notifies the owner, then drops a OneShot back to Steady.
    // Does nothing on an inert pin. Defined in ModuleBase.h, as is sendStatus.
    inline void update(int32_t status, int32_t value);

    // Stores `value` at the variable as the data type says (Enumerated its low
    // 16 bits, Boolean one byte, Integer 32 bits) and does nothing else: no
    // status, no notification, nothing for the other data types.
    void store(int32_t value)
    {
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
        default: // Stream, Forwarded and the unnamed codes store nothing
            break;
        }
    }

    int32_t status() const { return status_; }
    uint32_t dataType() const { return dataType_; }
    ModuleBase* owner() const { return owner_; }
    int32_t index() const { return index_; }
    void* variable() const { return variable_; }

    // Calls to the host about this pin, each one host call with the pin's
    // index, allowed inside a process call; 0 (false) without a host, and
    // with no call on an inert pin.
    //
    // Host opcode 0: tells the host the pin's activity (a PinStatus) from
    // `time` on, a sample time on the sample clock; the pin's own status is
    // not changed. Returns the host's answer.
    inline intptr_t sendStatus(intptr_t time, int32_t status);
    // Host opcode 4, with a sample time and a value, a request whose meaning
    // is the host's; the framework never sends it. Returns the host's answer.
    SEP_LOCAL intptr_t sendOpcode4(intptr_t time, int32_t value);
    // Host opcode 1, a question whose meaning is the host's; the framework
    // never asks it. True when the host answers non-zero.
    SEP_LOCAL bool queryOpcode1();
    // The sample of the pin's stream buffer at the owner's sample clock, the
    // host telling (opcode 8) the clock time of the buffer's first sample.
    // 0.0, with nothing read, when there is no host or no buffer, or when the
    // answer puts the clock outside the block size the host announced.
    SEP_LOCAL float currentSample();

private:
    // The block processor applies the updates of pins it found in the table.
    friend class ModuleBase;

    // update without the test for an inert pin.
    inline void apply(int32_t status, int32_t value);

    void* variable_ = nullptr; // the owner's variable; for Stream pins it holds a float*
    ModuleBase* owner_ = nullptr; // notified of every update; null while inert
    int32_t index_ = -1; // position in the pin table; the host's name for the pin
    int32_t status_ = Steady; // a PinStatus, or any value an update brought
    uint32_t dataType_ = Stream; // a PinDataType code
};

} // namespace sep
