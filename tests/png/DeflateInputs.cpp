/*
 * Turns a kind, a size and a seed into test bytes, and takes the compressed stream back out of a
 * PNG so that it can be inflated with zlib. One generator is seeded per input and handed down by
 * reference, so each draw depends on all those before it, and adding or reordering a draw changes
 * the bytes that follow. Append adds exactly the requested number of bytes to what the vector
 * already holds, which lets the mixed kind build its parts by calling it again.
 */
#include "DeflateInputs.h"

#include <algorithm>
#include <cstring>
#include <random>

#include <zlib.h>

namespace {

void Append(DeflateInputKind kind, uint32_t size, std::mt19937_64& rng, std::vector<uint8_t>& out)
{
    const size_t end = out.size() + size;
    auto below = [&](uint64_t n) { return uint32_t(rng() % n); };
    switch (kind) {
    case DeflateInputKind::Noise:
        while (out.size() < end)
            out.push_back(uint8_t(rng()));
        break;
    case DeflateInputKind::ShortRuns: {
        // 2 to 16 values, which the palette of 16 can hold, in runs of at most 2 to 8 bytes.
        const uint32_t values = 2 + below(15);
        const uint32_t longest = 2 + below(7);
        uint8_t palette[16];
        for (uint8_t& v : palette)
            v = uint8_t(rng());
        while (out.size() < end)
            out.insert(out.end(), std::min<size_t>(1 + below(longest), end - out.size()), palette[below(values)]);
        break;
    }
    case DeflateInputKind::Text: {
        static const char* const words[] = {"the", "picture", "of", "a", "palette", "colour", "and", "screen",
                                            "run", "Atari", "line", "to", "is", "in", "bytes", "with"};
        static const char punctuation[] = "  ,.\n ";
        while (out.size() < end) {
            for (const char* w = words[below(16)]; *w && out.size() < end; ++w)
                out.push_back(uint8_t(*w));
            if (out.size() < end)
                out.push_back(uint8_t(punctuation[below(6)]));
        }
        break;
    }
    case DeflateInputKind::Periodic: {
        // Half of the patterns have a period of 1 to 16 bytes, the others of 1 to 400.
        const uint32_t period = 1 + below(below(2) ? 16 : 400);
        std::vector<uint8_t> pattern(period);
        for (uint8_t& v : pattern)
            v = uint8_t(rng());
        // i advances past a changed byte too, so the pattern stays in phase after it.
        for (size_t i = 0; out.size() < end; ++i)
            out.push_back(below(500) == 0 ? uint8_t(rng()) : pattern[i % period]);
        break;
    }
    case DeflateInputKind::Uniform:
        out.insert(out.end(), size, uint8_t(rng()));
        break;
    case DeflateInputKind::LongRuns: {
        const uint8_t values[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        while (out.size() < end) {
            // Stretches of 60 to 100 other bytes put a run's first match far back.
            for (uint32_t k = 60 + below(41); k > 0 && out.size() < end; --k)
                out.push_back(uint8_t(below(4) ? below(6) : rng()));
            out.insert(out.end(), std::min<size_t>(200 + below(800), end - out.size()), values[below(3)]);
        }
        break;
    }
    case DeflateInputKind::Mixed:
        while (out.size() < end) {
            // Draws 0 to 5, which leaves out Mixed as the last kind, so the recursion is one level
            // deep.
            const auto part = DeflateInputKind(below(kDeflateInputKinds - 1));
            Append(part, uint32_t(std::min<size_t>(1 + below(20000), end - out.size())), rng, out);
        }
        break;
    }
}

}  // namespace

const char* DeflateInputName(DeflateInputKind kind)
{
    // In the order of the enumerators, whose values are the indices.
    static const char* const names[kDeflateInputKinds] = {"noise",   "short_runs", "text", "periodic",
                                                          "uniform", "long_runs",  "mixed"};
    return names[int(kind)];
}

std::vector<uint8_t> MakeDeflateInput(DeflateInputKind kind, uint32_t size, uint64_t seed)
{
    // Adding the kind gives different kinds different generators under the same seed.
    std::mt19937_64 rng{seed * 0x9E3779B97F4A7C15ull + uint64_t(kind)};
    std::vector<uint8_t> out;
    out.reserve(size);
    Append(kind, size, rng, out);
    out.resize(size);
    return out;
}

std::vector<uint8_t> InflatePngImageData(const std::vector<uint8_t>& png, std::vector<uint8_t>* deflate)
{
    std::vector<uint8_t> zlibData;
    // Skips the 8-byte signature. A chunk is 12 bytes (length, type, CRC) plus its data: a 13-byte
    // one at 8 puts the next at 33.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            zlibData.insert(zlibData.end(), png.begin() + long(at) + 8, png.begin() + long(at) + 8 + length);
        at += 12 + size_t(length);
    }
    // Drops the 2-byte zlib header and the 4-byte checksum at the end; a shorter stream leaves
    // *deflate as it was.
    if (deflate && zlibData.size() >= 6)
        deflate->assign(zlibData.begin() + 2, zlibData.end() - 4);
    std::vector<uint8_t> result, out(1 << 20);
    z_stream z{};
    inflateInit(&z);
    z.next_in = zlibData.data();
    z.avail_in = uInt(zlibData.size());
    int rc;
    // Inflates up to 1 MiB per call. Input that ends early gives an error code instead of Z_OK,
    // which ends the loop.
    do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        result.insert(result.end(), out.begin(), out.begin() + long(out.size() - z.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? result : std::vector<uint8_t>{};
}
