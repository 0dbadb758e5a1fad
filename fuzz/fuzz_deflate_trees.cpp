// The tree match finder against the chain walk it replaced: both must give
// the same matches and the same stream, and so must the compact layout the
// standard compressor uses for long inputs. The input is either compressed as it
// is or, when its first byte is 0xFF, read as a recipe: the kind, size (up to
// 1 MB, spread over the powers of two) and seed of a structured input
// of the test suite's generator, with the rest of the fuzz input written over
// it at a chosen place.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "png/DeflateInputs.h"
#include "png/DeflateReference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> in;
    if (size >= 8 && data[0] == 0xFF) {
        const auto kind = DeflateInputKind(data[1] % kDeflateInputKinds);
        // 1 byte to 1 MB; above 64 KB only one recipe in eight, as the chain walk is slow there.
        uint32_t scale = data[2] % 21;
        if (scale > 16 && (data[3] & 0x70) != 0)
            scale -= 5;
        const uint32_t length = (1u << scale) + ((uint32_t(data[3]) << 8 | data[4]) & ((1u << scale) - 1));
        const uint64_t seed = uint64_t(data[5]) << 8 | data[6];
        in = MakeDeflateInput(kind, std::min(length, 1u << 20), seed);
        const size_t at = in.empty() ? 0 : (size_t(data[7]) << 12) % in.size();
        for (size_t i = 8; i < size && at + i - 8 < in.size(); ++i)
            in[at + i - 8] = data[i];
    } else {
        if (size > (1u << 20))
            return 0;
        in.assign(data, data + size);
    }
    const uint32_t n = uint32_t(in.size());
    DeflateWork trees(in.data(), n);
    if (!trees.FindMatches().ok())
        std::abort();
    DeflateWork chains(in.data(), n);
    if (!FindMatchesByChains(chains).ok())
        std::abort();
    for (uint32_t p = 0; p < n; ++p)
        if (trees.bestMatchLen(p) != chains.bestMatchLen(p) || trees.matchInfo(p).prev != chains.matchInfo(p).prev ||
            (chains.bestMatchLen(p) && trees.matchInfo(p).source != chains.matchInfo(p).source))
            std::abort();
    ByteBuffer a, b;
    DeflateResult ra, rb;
    if (!DeflateEncode(trees, &a, &ra).ok() || !DeflateEncode(chains, &b, &rb).ok())
        std::abort();
    if (ra.byteCount != rb.byteCount || std::memcmp(a.get(), b.get(), ra.byteCount) != 0)
        std::abort();
    DeflateWork compact(in.data(), n, DeflateWork::Layout::compact);
    ByteBuffer c;
    DeflateResult rc;
    if (!compact.FindMatches().ok() || !DeflateEncode(compact, &c, &rc).ok())
        std::abort();
    if (rc.byteCount != ra.byteCount || std::memcmp(a.get(), c.get(), ra.byteCount) != 0)
        std::abort();
    return 0;
}
