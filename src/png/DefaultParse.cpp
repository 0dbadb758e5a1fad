// The standard compressor: the longest match at every position, then
// pricing passes per block type that turn matches dearer than their
// literals into literals; the smallest block is written.
#include "png/BitWriter.h"
#include "png/DeflateParams.h"
#include "png/DeflateTables.h"
#include "png/DeflateWork.h"

Status DeflateCompress(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result)
{
    // With both pointers null, the call does nothing but build the shared tables.
    GetDeflateTables();
    if (!output && !result)
        return Status::Ok();

    DeflateWork work(data, length,
                     length >= DeflateParams::compactFrom ? DeflateWork::Layout::compact : DeflateWork::Layout::wide);
    TRY(work.FindMatches());
    return DeflateEncode(work, output, result);
}

// Prices the block types without writing, then replays the cheapest one into a buffer of exactly
// its size. The matches must already be found; the working lengths are overwritten.
Status DeflateEncode(DeflateWork& work, ByteBuffer* output, DeflateResult* result)
{
    const uint32_t length = work.length();
    uint64_t bestBits = UINT64_MAX;
    uint32_t bestType = 0;
    uint32_t bestPasses = 0;
    // A stored block has a 16-bit length field, so type 0 needs fewer than 65536 bytes.
    for (uint32_t type = length < 65536 ? 0 : 1; type <= 2; ++type) {
        work.ResetWorkingLengths();
        // Turning matches into literals shifts the symbol counts, and with them the dynamic codes,
        // so another pass may price differently.
        for (uint32_t pass = 1; pass <= DeflateParams::maxPasses; ++pass) {
            bool changed = false;
            const uint64_t bits = work.EncodeBlock(type, nullptr, &changed);
            if (bits < bestBits) {
                bestBits = bits;
                bestType = type;
                bestPasses = pass;
            }
            if (!changed)
                break;
        }
    }

    // Rounds up to whole bytes: 17 bits take 3.
    const uint64_t bytes = (bestBits + 7) / 8;
    ByteBuffer buffer = bytes <= UINT32_MAX ? AllocateZeroed(size_t(bytes)) : nullptr;
    TRY(work.failure());
    if (!buffer)
        return Status::Failure("Could not allocate output buffer");

    // The passes are deterministic: repeating them reproduces the priced block.
    work.ResetWorkingLengths();
    // Stops one pass short because the writing call is the last: with bestPasses 3, two passes run
    // here and the third writes.
    for (uint32_t pass = 1; pass < bestPasses; ++pass) {
        bool changed = false;
        work.EncodeBlock(bestType, nullptr, &changed);
    }
    BitWriter writer(buffer.get(), bytes);
    work.EncodeBlock(bestType, &writer, nullptr);

    if (result) {
        result->byteCount = uint32_t((writer.bitsWritten() + 7) / 8);
        result->bitCount = uint32_t(bestBits);
        result->blockType = uint8_t(bestType);
        result->passes = uint8_t(bestPasses);
    }
    // Checked before the move, so a failed write leaves *output untouched.
    TRY(work.failure());
    if (output)
        *output = std::move(buffer);
    return Status::Ok();
}
