// The fuzz input read front to back as the host's choices. Once the bytes run
// out every read answers 0 and exhausted() turns true, which ends the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sepfuzz {

class SessionInput {
public:
    SessionInput(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size)
    {
    }

    bool exhausted() const { return position_ >= size_; }

    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

    uint16_t word16()
    {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }

    uint32_t word32()
    {
        const uint32_t low = word16();
        return low | (static_cast<uint32_t>(word16()) << 16);
    }

    int32_t signed32() { return static_cast<int32_t>(word32()); }

    float rawFloat()
    {
        const uint32_t bits = word32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // One of `count` alternatives.
    uint32_t pick(uint32_t count) { return byte() % count; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

} // namespace sepfuzz
