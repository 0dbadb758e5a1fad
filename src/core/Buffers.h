// The image core's owned byte buffers and the colour counting's reusable
// table. Img and the palette processing both use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Buffers are allocated with malloc/calloc so that a failed allocation can be
// reported with its size instead of ending the program.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using ByteBuffer = std::unique_ptr<uint8_t[], FreeDeleter>;

ByteBuffer AllocateBytes(size_t n);   // uninitialised; null on failure
ByteBuffer AllocateZeroed(size_t n);  // zeroed (calloc: untouched pages cost nothing); null on failure

// Entries of the colour counting's table: one per 24-bit colour.
constexpr uint32_t kColourTableEntries = 16777216;

// The colour counting's table of one entry per 24-bit colour (32 MiB). Each
// thread keeps one between pictures: zeroing and faulting in 32 MiB for every
// picture would cost more than the whole rest of an open. The entries a
// count sets are remembered and put back to zero when the lease ends; a table
// that is already lent out (or that could not be kept) is a fresh one.
class ColourTableLease {
public:
    ColourTableLease() = default;
    ~ColourTableLease() { Release(); }
    ColourTableLease(const ColourTableLease&) = delete;
    ColourTableLease& operator=(const ColourTableLease&) = delete;

    // A zeroed table, null when it cannot be allocated.
    uint16_t* Acquire();
    // Records an entry that was set, so that Release can clear it.
    void Touched(uint32_t entry);
    void Release();
    uint16_t* get() const { return table_; }
    explicit operator bool() const { return table_ != nullptr; }

    struct Cache;

private:
    uint16_t* table_ = nullptr;
    Cache* cache_ = nullptr;  // the thread's cache when the table is its own
};
