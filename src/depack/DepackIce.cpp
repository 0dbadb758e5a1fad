// Pack-Ice: a backward LZ stream. The 2.10 layout ("Ice!") reads longword
// units and copies a match from f + length places above; the 2.40 layout
// ("ICE!", and Pack-Ice 2.2 under "Ice!") reads bytes and copies from
// f + 1 (+ c) places above. Behind the last token the stream may ask for the
// picture pass that undoes the packer's regrouping of the screen's bit planes.
#include <cstring>

#include "depack/BitReader.h"
#include "depack/Depack.h"

namespace {

// Literal-run count: a chain of fields; an all-ones field goes on to the next.
struct CountStep {
    uint8_t width;
    uint16_t base;
};
constexpr CountStep kLiteralSteps[] = {{1, 1}, {2, 2}, {2, 5}, {3, 8}, {8, 15}, {15, 270}};
// Pack-Ice 1.x ends the chain with a 10-bit field.
constexpr CountStep kLiteralSteps1[] = {{1, 1}, {2, 2}, {2, 5}, {3, 8}, {10, 15}};

// Match-length code c by length class (the number of leading 1 bits, at most 4).
constexpr uint8_t kLengthExtraBits[] = {0, 0, 1, 2, 10};
constexpr uint16_t kLengthBase[] = {0, 1, 2, 4, 8};

// A whole ST low-resolution screen: what the picture pass covers unless the
// stream names another size.
constexpr uint32_t kScreenBytes = 32000;

struct IceLayout {
    bool longwords;      // the 2.10 layout; else the 2.40 one
    bool sizedPictures;  // the picture pass may name its size ("ICE!" files)
    const char* name;    // for "Invalid %s compression"
    std::span<const CountStep> literalSteps = kLiteralSteps;
    bool pictures = true;  // the stream may end in the picture pass's bits (not in 1.x)
};

// What follows the last token, when that token ended exactly at the start of
// the output (a token cut to what remains means the stream codes more than
// was asked for, and what follows it is not the stream's end).
//
// Pack-Ice's own depacker reads a group's literal flag before it tests for
// the end, so the packer ends a stream whose last token is a match with one
// more flag, 0. Then a 1 bit asks for the picture pass over the last P bytes:
// P is a whole screen, or in "ICE!" files, when a 1 bit and 16 more bits
// follow, 8 x (those 16 bits) + 8. The packer without picture mode writes 0
// there; streams from elsewhere may end with no bits at all.
Status Invalid(const IceLayout& layout) { return Status::Format("Invalid %s compression", layout.name); }

Status FinishIce(BackwardBitReader& bits, uint8_t* output, uint32_t n, bool lastWasMatch, const IceLayout& layout)
{
    uint64_t left = bits.bitsLeft();
    if (lastWasMatch) {
        if (left == 0 || bits.Get(1))
            return Status::Ok();
        --left;
    }
    if (!layout.pictures)
        return Status::Ok();
    if (left == 0 || !bits.Get(1))
        return Status::Ok();
    --left;
    uint32_t size = kScreenBytes;
    if (layout.sizedPictures && left >= 17 && bits.Get(1))
        size = 8 * bits.Get(16) + 8;
    if (bits.exhausted())
        return EndOfData();
    if (size > n)
        return Invalid(layout);
    RegroupPlanes({output + (n - size), size}, PlaneWordOrder::LastFirst);
    return Status::Ok();
}

Status DepackIceStream(BackwardBitReader& bits, std::span<const uint8_t> packed, std::span<uint8_t> out,
                       const IceLayout& layout)
{
    const bool v2 = layout.longwords;
    bits = BackwardBitReader(packed, packed.size(), v2 ? BitUnits::Longwords : BitUnits::Bytes, false);
    if (!bits.SkipToMarker())
        return Invalid(layout);
    uint8_t* const output = out.data();
    const uint32_t n = uint32_t(out.size());
    if (n == 0)
        return Status::Ok();

    uint8_t* const outEnd = output + n;
    uint8_t* p = outEnd;
    uint32_t remaining = n;
    for (;;) {
        if (bits.Get(1)) {
            uint32_t count = 0;
            for (const CountStep& step : layout.literalSteps) {
                const uint32_t value = bits.Get(step.width);
                count = value + step.base;
                if (value != (1u << step.width) - 1)
                    break;
            }
            const bool cut = count > remaining;
            if (cut)
                count = remaining;
            // Literal bytes lie in the packed data just below the bits read so far.
            const uint8_t* source = bits.TakeBytes(count);
            if (bits.exhausted())
                return EndOfData();
            p -= count;
            std::memcpy(p, source, count);
            remaining -= count;
            if (remaining == 0)
                return cut ? Status::Ok() : FinishIce(bits, output, n, false, layout);
        }

        uint32_t lengthClass = 0;
        while (lengthClass < 4 && bits.Get(1))
            ++lengthClass;
        const uint32_t c = bits.Get(kLengthExtraBits[lengthClass]) + kLengthBase[lengthClass];
        uint32_t length = c + 2;

        uint32_t f;
        if (c == 0) {
            f = bits.Get(1) ? bits.Get(9) + 64 : bits.Get(6);
        } else {
            if (!bits.Get(1))
                f = bits.Get(8) + 32;
            else if (!bits.Get(1))
                f = bits.Get(5);
            else
                f = bits.Get(12) + 288;
            if (!v2 && f != 0)
                f += c;
        }
        if (bits.exhausted())
            return EndOfData();

        // Every byte comes from `distance` places above it; that byte must
        // already have been produced.
        const size_t distance = v2 ? size_t(f) + length : size_t(f) + 1;
        if (distance > size_t(outEnd - p))
            return Invalid(layout);
        const bool cut = length > remaining;
        if (cut)
            length = remaining;
        CopyMatchDownwards(p, distance, length);
        p -= length;
        remaining -= length;
        if (remaining == 0)
            return cut ? Status::Ok() : FinishIce(bits, output, n, true, layout);
    }
}

}  // namespace

Status DepackIce(std::span<const uint8_t> packed, std::span<uint8_t> output, int variant, size_t* unreadBytes)
{
    const bool v2 = variant == 2;
    BackwardBitReader bits;
    Status status =
        DepackIceStream(bits, packed, output, {v2, !v2, PackerNames[v2 ? kPackerIce210 : kPackerIce240]});
    if (unreadBytes)
        *unreadBytes = bits.unreadBytes();
    return status;
}

Status DepackIceSignedIce210(std::span<const uint8_t> packed, std::span<uint8_t> output)
{
    const char* name = PackerNames[kPackerIce210];
    BackwardBitReader bits;
    Status first = DepackIceStream(bits, packed, output, {true, false, name});
    if (first.ok())
        return first;
    // Pack-Ice 2.2 wrote "Ice!" over the byte layout of 2.40; its pictures
    // always cover a whole screen.
    if (!output.empty())
        std::memset(output.data(), 0, output.size());
    if (DepackIceStream(bits, packed, output, {false, false, name}).ok())
        return Status::Ok();
    // Neither layout fits: the failure is that of the signature's own layout.
    if (!output.empty())
        std::memset(output.data(), 0, output.size());
    return first;
}

Status DepackIce1(std::span<const uint8_t> packed, std::span<uint8_t> output)
{
    BackwardBitReader bits;
    return DepackIceStream(bits, packed, output, {true, false, PackerNames[kPackerIce1], kLiteralSteps1, false});
}
