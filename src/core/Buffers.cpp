#include "core/Buffers.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Each block starts with its capacity; the buffer follows, at malloc's alignment.
constexpr size_t kPrefix = 16;
// Blocks below this come and go through the heap's own bins.
constexpr size_t kCachedMin = 4096;
constexpr size_t kCacheSlots = 8;
constexpr size_t kCachedTotal = 4 * kCachedBufferMax;

struct BufferCache {
    uint8_t* blocks[kCacheSlots] = {};  // each at its prefix
    uint32_t count = 0;
    size_t bytes = 0;
    ~BufferCache();
};

// Trivially destructible, so still readable while the thread's objects are
// destroyed: a buffer freed after the cache has gone is freed at once.
thread_local bool t_cacheGone = false;
thread_local BufferCache t_bufferCache;

BufferCache::~BufferCache()
{
    for (uint32_t i = 0; i < count; ++i)
        std::free(blocks[i]);
    count = 0;
    bytes = 0;
    t_cacheGone = true;
}

size_t Capacity(const uint8_t* block)
{
    size_t capacity;
    std::memcpy(&capacity, block, sizeof capacity);
    return capacity;
}

// Whether a cached block of `capacity` bytes may serve a request of n. Under
// AddressSanitizer only an exact fit does, so that every overrun is still caught.
bool Fits(size_t capacity, size_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    return capacity == n;
#else
    return capacity >= n && capacity <= 2 * n;
#endif
}

// The capacity of a new block for n bytes: rounded up to a page, so that a
// picture of a slightly larger size fits the block of the last one.
size_t Rounded(size_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    return n;
#else
    return n >= kCachedMin && n <= kCachedBufferMax ? (n + 4095) & ~size_t(4095) : n;
#endif
}

uint8_t* TakeBlock(size_t n, bool zeroed)
{
    if (n == 0)
        n = 1;
    if (n >= kCachedMin && n <= kCachedBufferMax && !t_cacheGone) {
        BufferCache& cache = t_bufferCache;
        uint32_t best = cache.count;
        for (uint32_t i = 0; i < cache.count; ++i) {
            const size_t capacity = Capacity(cache.blocks[i]);
            if (Fits(capacity, n) && (best == cache.count || capacity < Capacity(cache.blocks[best])))
                best = i;
        }
        if (best != cache.count) {
            uint8_t* block = cache.blocks[best];
            cache.bytes -= Capacity(block);
            cache.blocks[best] = cache.blocks[--cache.count];
            if (zeroed)
                std::memset(block + kPrefix, 0, n);
            return block + kPrefix;
        }
    }
    const size_t capacity = Rounded(n);
    if (capacity > SIZE_MAX - kPrefix)
        return nullptr;
    auto* block = static_cast<uint8_t*>(zeroed ? std::calloc(capacity + kPrefix, 1) : std::malloc(capacity + kPrefix));
    if (!block)
        return nullptr;
    std::memcpy(block, &capacity, sizeof capacity);
    return block + kPrefix;
}

}  // namespace

void ReleaseBuffer(uint8_t* p) noexcept
{
    if (!p)
        return;
    uint8_t* block = p - kPrefix;
    const size_t capacity = Capacity(block);
    if (capacity >= kCachedMin && capacity <= kCachedBufferMax && !t_cacheGone) {
        BufferCache& cache = t_bufferCache;
        if (cache.count < kCacheSlots && cache.bytes + capacity <= kCachedTotal) {
            cache.blocks[cache.count++] = block;
            cache.bytes += capacity;
            return;
        }
    }
    std::free(block);
}

void DropCachedBuffers() noexcept
{
    if (t_cacheGone)
        return;
    BufferCache& cache = t_bufferCache;
    for (uint32_t i = 0; i < cache.count; ++i)
        std::free(cache.blocks[i]);
    cache.count = 0;
    cache.bytes = 0;
}

size_t CachedBufferBytes() noexcept { return t_cacheGone ? 0 : t_bufferCache.bytes; }

ByteBuffer AllocateBytes(size_t n) { return ByteBuffer(TakeBlock(n, false)); }

ByteBuffer AllocateZeroed(size_t n) { return ByteBuffer(TakeBlock(n, true)); }

// Beyond this many colours the entries are not listed one by one; the whole
// table is cleared instead.
struct ColourTableLease::Cache {
    static constexpr size_t kListedMax = 1u << 20;
    uint16_t* table = nullptr;
    bool lent = false;
    bool overflow = false;
    std::vector<uint32_t> touched;
    // The sized table's slots, kept zeroed between pictures.
    std::vector<uint32_t> keys;
    std::vector<uint16_t> values;
    bool sizedLent = false;
    ~Cache() { std::free(table); }
};

namespace {
thread_local ColourTableLease::Cache t_colourTableCache;
}  // namespace

uint16_t* ColourTableLease::Acquire()
{
    Release();
    Cache& cache = t_colourTableCache;
    if (!cache.lent) {
        if (!cache.table)
            cache.table = static_cast<uint16_t*>(std::calloc(kColourTableEntries, sizeof(uint16_t)));
        if (cache.table) {
            cache.lent = true;
            cache_ = &cache;
            table_ = cache.table;
            return table_;
        }
    }
    table_ = static_cast<uint16_t*>(std::calloc(kColourTableEntries, sizeof(uint16_t)));
    return table_;
}

namespace {
constexpr uint32_t kSizedFirstBits = 12;
}  // namespace

bool ColourTableLease::AcquireFor(size_t pixels)
{
    Release();
    Cache& cache = t_colourTableCache;
    if (pixels > kSizedMaxPixels || cache.sizedLent)
        return Acquire() != nullptr;
    // The kept slots are all free; the table starts at the size it last grew to.
    try {
        if (cache.keys.empty()) {
            cache.keys.assign(size_t(1) << kSizedFirstBits, 0);
            cache.values.assign(size_t(1) << kSizedFirstBits, 0);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint32_t slots = uint32_t(cache.keys.size());
    cache.sizedLent = true;
    cache_ = &cache;
    keys_ = cache.keys.data();
    values_ = cache.values.data();
    mask_ = slots - 1;
    shift_ = 32 - uint32_t(std::countr_zero(slots));
    used_ = 0;
    return true;
}

void ColourTableLease::Grow()
{
    const size_t slots = size_t(mask_) + 1;
    std::vector<uint32_t> keys(2 * slots, 0);
    std::vector<uint16_t> values(2 * slots, 0);
    const uint32_t mask = uint32_t(2 * slots - 1);
    const uint32_t shift = shift_ - 1;
    for (size_t j = 0; j < slots; ++j) {
        if (keys_[j] == 0)
            continue;
        uint32_t i = ((keys_[j] - 1) * 0x9E3779B1u) >> shift;
        while (keys[i] != 0)
            i = (i + 1) & mask;
        keys[i] = keys_[j];
        values[i] = values_[j];
    }
    cache_->keys.swap(keys);
    cache_->values.swap(values);
    keys_ = cache_->keys.data();
    values_ = cache_->values.data();
    mask_ = mask;
    shift_ = shift;
}

void ColourTableLease::Touched(uint32_t entry)
{
    if (!cache_ || cache_->overflow || keys_)
        return;
    if (cache_->touched.size() >= Cache::kListedMax) {
        cache_->overflow = true;
        return;
    }
    cache_->touched.push_back(entry);
}

void ColourTableLease::Release()
{
    if (keys_) {
        std::memset(keys_, 0, (size_t(mask_) + 1) * sizeof(uint32_t));
        cache_->sizedLent = false;
        keys_ = nullptr;
        values_ = nullptr;
        cache_ = nullptr;
        return;
    }
    if (!table_)
        return;
    if (!cache_) {
        std::free(table_);
    } else {
        if (cache_->overflow)
            std::memset(table_, 0, kColourTableEntries * sizeof(uint16_t));
        else
            for (uint32_t entry : cache_->touched)
                table_[entry] = 0;
        cache_->touched.clear();
        cache_->overflow = false;
        cache_->lent = false;
    }
    table_ = nullptr;
    cache_ = nullptr;
}
