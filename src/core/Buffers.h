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

// A ByteBuffer's block goes back to a small cache of the thread that frees
// it, and AllocateBytes takes from that cache first: opening picture after
// picture then reuses the same few blocks (the class choice's head, the file
// data, the pixels) instead of growing and trimming the heap, or mapping and
// unmapping, for each one. Blocks above kCachedBufferMax are not kept.
void ReleaseBuffer(uint8_t* p) noexcept;
struct BufferDeleter {
    void operator()(uint8_t* p) const noexcept { ReleaseBuffer(p); }
};
using ByteBuffer = std::unique_ptr<uint8_t[], BufferDeleter>;
constexpr size_t kCachedBufferMax = size_t(1) << 20;

ByteBuffer AllocateBytes(size_t n);   // uninitialised; null on failure
ByteBuffer AllocateZeroed(size_t n);  // zeroed (calloc: untouched pages cost nothing); null on failure
// Frees the calling thread's cached blocks (for tests and long-lived threads).
void DropCachedBuffers() noexcept;
// The bytes the calling thread's cache holds.
size_t CachedBufferBytes() noexcept;

// Entries of the colour counting's table: one per 24-bit colour.
constexpr uint32_t kColourTableEntries = 16777216;

// The colour counting's table of one entry per 24-bit colour (32 MiB), or for
// small pictures one sized to them (AcquireFor). Each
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
    // A table for the colours of a picture of `pixels` pixels: up to
    // kSizedMaxPixels an open-addressed one that grows with the colours
    // found (a small picture need not map and clear 32 MiB), else the whole
    // table. False when it cannot be allocated.
    bool AcquireFor(size_t pixels);
    static constexpr size_t kSizedMaxPixels = size_t(1) << 18;
    // The entry of colour v (24 bits), 0 until it is set. With the sized
    // table a colour looked up takes a slot.
    uint16_t& Entry(uint32_t v)
    {
        if (table_)
            return table_[v];
        for (;;) {
            uint32_t i = (v * 0x9E3779B1u) >> shift_;
            for (;;) {
                if (keys_[i] == v + 1)
                    return values_[i];
                if (keys_[i] == 0)
                    break;
                i = (i + 1) & mask_;
            }
            // Kept at most half full, so that a probe ends soon.
            if (2 * (used_ + 1) <= mask_ + 1) {
                ++used_;
                keys_[i] = v + 1;
                values_[i] = 0;
                return values_[i];
            }
            Grow();
        }
    }
    // Records an entry that was set, so that Release can clear it.
    void Touched(uint32_t entry);
    void Release();
    // The whole table (null while the sized one is held).
    uint16_t* get() const { return table_; }
    explicit operator bool() const { return table_ != nullptr || keys_ != nullptr; }

    struct Cache;

private:
    uint16_t* table_ = nullptr;
    Cache* cache_ = nullptr;  // the thread's cache when the table is its own
    // The sized table: keys are colour + 1 (0 for a free slot).
    uint32_t* keys_ = nullptr;
    uint16_t* values_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t shift_ = 32;
    uint32_t used_ = 0;  // slots taken
    // Doubles the sized table, keeping its entries (the pixels' colours are
    // at most kSizedMaxPixels, so it stays within 2 * kSizedMaxPixels slots).
    void Grow();
};
