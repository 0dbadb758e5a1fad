// The per-thread cache of buffer blocks: a block freed is the next one of
// its size, zeroed when asked, never handed out twice, bounded, and freed
// from any thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/Buffers.h"

namespace {

class BufferCache : public ::testing::Test {
protected:
    void SetUp() override { DropCachedBuffers(); }
    void TearDown() override { DropCachedBuffers(); }
};

TEST_F(BufferCache, AFreedBlockServesTheNextPictureOfItsSize)
{
    ByteBuffer first = AllocateBytes(64004);
    ASSERT_NE(first, nullptr);
    uint8_t* const block = first.get();
    first.reset();
    EXPECT_GE(CachedBufferBytes(), 64004u);
    ByteBuffer again = AllocateBytes(64004);
    EXPECT_EQ(again.get(), block);
    EXPECT_EQ(CachedBufferBytes(), 0u);
    // While it is held, another request of that size gets a block of its own.
    ByteBuffer other = AllocateBytes(64004);
    EXPECT_NE(other.get(), block);
}

TEST_F(BufferCache, ZeroedBlocksComeBackZeroed)
{
    for (const size_t n : {size_t(4096), size_t(32034), size_t(131076)}) {
        ByteBuffer dirty = AllocateBytes(n);
        ASSERT_NE(dirty, nullptr);
        std::fill(dirty.get(), dirty.get() + n, uint8_t(0xA5));
        dirty.reset();
        ByteBuffer clean = AllocateZeroed(n);
        ASSERT_NE(clean, nullptr);
        EXPECT_TRUE(std::all_of(clean.get(), clean.get() + n, [](uint8_t b) { return b == 0; })) << n;
    }
}

TEST_F(BufferCache, HoldsAFewMegabytesAtMost)
{
    // Small blocks go to the heap's own bins, large ones back to the system.
    AllocateBytes(100).reset();
    AllocateBytes(kCachedBufferMax + 1).reset();
    EXPECT_EQ(CachedBufferBytes(), 0u);
    std::vector<ByteBuffer> held;
    for (int i = 0; i < 12; ++i)
        held.push_back(AllocateBytes(kCachedBufferMax));
    held.clear();
    EXPECT_GT(CachedBufferBytes(), 0u);
    EXPECT_LE(CachedBufferBytes(), 4 * kCachedBufferMax + 4 * 4096);
    DropCachedBuffers();
    EXPECT_EQ(CachedBufferBytes(), 0u);
}

TEST_F(BufferCache, ABlockMayBeFreedOnAnotherThread)
{
    // The viewer decodes on a worker and frees on the interface thread.
    ByteBuffer made;
    std::thread worker([&] {
        made = AllocateBytes(50000);
        made[0] = 1;
    });
    worker.join();
    uint8_t* const block = made.get();
    made.reset();
    EXPECT_EQ(AllocateBytes(50000).get(), block);
    // And a thread's blocks are freed when it ends (the sanitizer would report them).
    std::thread ending([] { AllocateBytes(70000).reset(); });
    ending.join();
}

}  // namespace
