// Memory with inaccessible pages on both sides, for the buffers and records
// the host hands a module: a read or write outside the bytes asked for faults
// at once instead of corrupting the host. The bytes sit flush against one of
// the two guard pages; the other side has the slack of the page rounding, so
// a check places each buffer once against its end and once against its start.
//
// Live regions are listed so that a fault handler can name what was hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace modhost {

enum class GuardSide { AgainstEnd, AgainstStart };

class GuardedBytes {
public:
    // `label` names the region in fault reports ("\"delay time\" buffer").
    GuardedBytes(size_t bytes, GuardSide side, const std::string& label);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    void* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void* mapping = nullptr;
    size_t mappingSize = 0;
    void* data_ = nullptr;
    size_t size_ = 0;
    int slot = -1;
};

// Whether `address` lies in a guard page of a live region; if so `text` says
// which and how far from the bytes. Safe to call from a fault handler: it
// reads a fixed table and formats into `text` without allocating.
bool describeGuardFault(uintptr_t address, bool write, char* text, size_t capacity);

size_t pageSize();

} // namespace modhost
