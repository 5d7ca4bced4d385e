#include "GuardedBuffer.h"

#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEP_FUZZ_POISONING 1
#endif
#endif

#if defined(SEP_FUZZ_POISONING)
#include <sanitizer/asan_interface.h>
#define SEP_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define SEP_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define SEP_POISON(address, size) ((void)(address), (void)(size))
#define SEP_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace sepfuzz {

namespace {

// A quiet NaN with a payload no conversion produces.
constexpr uint32_t GuardBits = 0x7FC0DEADu;

float guardValue()
{
    float value;
    std::memcpy(&value, &GuardBits, sizeof value);
    return value;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

GuardedBuffer::GuardedBuffer(size_t frames)
    : frameCount(frames)
    , storage(frames + 2 * GuardFrames, guardValue())
{
    closeAll();
}

GuardedBuffer::~GuardedBuffer() { openAll(); }

void GuardedBuffer::openAll() { SEP_UNPOISON(storage.data(), storage.size() * sizeof(float)); }

void GuardedBuffer::closeAll() { SEP_POISON(storage.data(), storage.size() * sizeof(float)); }

void GuardedBuffer::open(size_t begin, size_t end)
{
    if (end > begin)
        SEP_UNPOISON(data() + begin, (end - begin) * sizeof(float));
}

std::vector<float> GuardedBuffer::copyFrames() const
{
    const float* frames = storage.data() + GuardFrames;
    return std::vector<float>(frames, frames + frameCount);
}

size_t GuardedBuffer::firstDifference(const std::vector<float>& expected) const
{
    const float* frames = storage.data() + GuardFrames;
    for (size_t i = 0; i < frameCount; ++i) {
        if (!sameBits(frames[i], expected[i]))
            return i;
    }
    return frameCount;
}

bool GuardedBuffer::guardsIntact() const
{
    for (size_t i = 0; i < GuardFrames; ++i) {
        if (!sameBits(storage[i], guardValue()) ||
            !sameBits(storage[GuardFrames + frameCount + i], guardValue()))
            return false;
    }
    return true;
}

} // namespace sepfuzz
