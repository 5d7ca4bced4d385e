// A host's sample buffer with a guard zone on either side, for proving that a
// process call touches nothing but its block's frames.
//
// Outside the host's own accesses the whole storage is poisoned for
// AddressSanitizer, so any read or write by the module is reported on the
// spot; during a process call only the block's frames are open. The shadow
// memory works in 8-byte granules, so up to one float just before a block
// that starts at an odd frame stays readable: the content check after the
// call still catches a write there.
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
    // The address the host hands the module: frame 0, past the front guard.
    float* data() { return storage.data() + GuardFrames; }

    // The host's own access: everything open.
    void openAll();
    // The module's process call: frames [begin, end) open, all else poisoned.
    void openOnly(size_t begin, size_t end);
    void closeAll();

    // Remembers the frames as they are now.
    void snapshot();
    // Frame `index` as the snapshot holds it.
    float before(size_t index) const { return snapshotFrames[index]; }
    // True when both guards still hold their pattern and every frame outside
    // [begin, end) holds its snapshot's bits. Needs openAll().
    bool unchangedOutside(size_t begin, size_t end) const;

private:
    size_t frameCount;
    std::vector<float> storage; // guard, frames, guard
    std::vector<float> snapshotFrames;
};

} // namespace sepfuzz
