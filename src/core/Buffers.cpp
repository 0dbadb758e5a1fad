#include "core/Buffers.h"

#include <cstring>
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

void ColourTableLease::Touched(uint32_t entry)
{
    if (!cache_ || cache_->overflow)
        return;
    if (cache_->touched.size() >= Cache::kListedMax) {
        cache_->overflow = true;
        return;
    }
    cache_->touched.push_back(entry);
}

void ColourTableLease::Release()
{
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
