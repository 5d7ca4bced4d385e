// A host's sample buffer with a guard zone on either side, for proving that a
// process call touches nothing but its block's frames.
//
// Outside the host's own accesses the whole storage is poisoned for
// AddressSanitizer, so any read or write by the module is reported on the
// spot; during a process call only the frames the block reads or writes are
// open. The shadow memory works in 8-byte granules, so up to one float just
// before an opened range that starts at an odd frame stays readable: the
// content check after the call still catches a write there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sepfuzz {

class GuardedBuffer {
public:
    static constexpr size_t GuardFrames = 16;

    explicit GuardedBuffer(size_t frames);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    size_t frames() const { return frameCount; }
    // The host's frame 0, past the front guard.
    float* data() { return storage.data() + GuardFrames; }
    float frame(size_t index) const { return storage[GuardFrames + index]; }

    // The host's own access: everything open.
    void openAll();
    // Poisons everything, guards and frames.
    void closeAll();
    // Opens frames [begin, end) again after closeAll.
    void open(size_t begin, size_t end);

    // The frames as they are now. Needs openAll().
    std::vector<float> copyFrames() const;
    // Index of the first frame whose bits differ from `expected`, frames() if
    // none does. Needs openAll().
    size_t firstDifference(const std::vector<float>& expected) const;
    // True when both guards still hold their pattern. Needs openAll().
    bool guardsIntact() const;

private:
    size_t frameCount;
    std::vector<float> storage; // guard, frames, guard
};

} // namespace sepfuzz
