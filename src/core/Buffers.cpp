#include "core/Buffers.h"

#include <bit>
#include <cstring>
#include <new>
#include <vector>

ByteBuffer AllocateBytes(size_t n) { return ByteBuffer(static_cast<uint8_t*>(std::malloc(n ? n : 1))); }

ByteBuffer AllocateZeroed(size_t n) { return ByteBuffer(static_cast<uint8_t*>(std::calloc(n ? n : 1, 1))); }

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
