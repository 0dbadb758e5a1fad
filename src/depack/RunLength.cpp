// The run-length decoders that picture classes call on their own data: byte
// runs with parameterised count rules (PackBits is one set of rules) and the
// two-stream word runs of IFF VDAT bodies and Tiny pictures.
#include "depack/RunLength.h"

#include <algorithm>
#include <cstring>

#include "core/Img.h"

namespace {

// The count of a run: the control byte without its top bit plus a small base,
// or a base above 128 minus it (PackBits' 257 - k is 129 - (k - 128)).
uint32_t RunCount(uint8_t control, uint8_t base)
{
    const uint32_t v = control < 128 ? control : control - 128u;
    return base <= 128 ? v + base : base - v;
}

}  // namespace

int DecodeByteRuns(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength,
                   uint8_t literalBase, uint8_t repeatBase, int lowIsLiteral, int skip128, int writeMode,
                   uint32_t* sourceLeft, uint32_t* targetLeft, const uint8_t** sourceEnd, uint8_t** targetEnd)
{
    uint32_t in = 0;   // source position
    uint32_t out = 0;  // target position
    // A run needs at least one byte after its control byte, so a lone control
    // byte at the end of the source is left unused.
    while (sourceLength - in >= 2 && targetLength - out >= 1) {
        const uint8_t k = source[in];
        if (k == 128 && skip128) {
            ++in;
            continue;
        }
        const bool literal = (k < 128) == (lowIsLiteral != 0);
        uint32_t count = RunCount(k, literal ? literalBase : repeatBase);
        const uint32_t srcLeft = sourceLength - in - 1;
        const uint32_t dstLeft = targetLength - out;
        if (literal) {
            if (count > srcLeft) {
                if (!writeMode)
                    break;
                count = srcLeft;
            }
            uint32_t cutOff = 0;
            if (count > dstLeft) {
                if (!writeMode)
                    break;
                cutOff = count - dstLeft;
                count = dstLeft;
            }
            if (writeMode)
                std::memcpy(target + out, source + in + 1, count);
            in += 1 + count + cutOff;  // bytes that did not fit are skipped
            out += count;
        } else {
            if (count > dstLeft) {
                if (!writeMode)
                    break;
                count = dstLeft;
            }
            if (writeMode)
                std::memset(target + out, source[in + 1], count);
            in += 2;
            out += count;
        }
    }
    if (sourceLeft)
        *sourceLeft = sourceLength - in;
    if (targetLeft)
        *targetLeft = targetLength - out;
    if (sourceEnd)
        *sourceEnd = source + in;
    if (targetEnd)
        *targetEnd = target + out;
    return 1;
}

int Img::DecodePackBits(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength,
                        uint32_t* sourceLeft, uint32_t* targetLeft, const uint8_t** sourceEnd, uint8_t** targetEnd)
{
    return DecodeByteRuns(source, sourceLength, target, targetLength, 1, 129, 1, 0, 1, sourceLeft, targetLeft,
                          sourceEnd, targetEnd);
}

int Img::DecodeWordRuns(const uint8_t* commands, uint32_t commandLength, const uint8_t* data, uint32_t dataLength,
                        uint8_t* target, uint32_t targetLength, uint8_t** targetEnd, int vdatMode)
{
    uint32_t ci = 0, di = 0, ti = 0;
    // The 16-bit counts of commands 0 and 1 come from the data stream in VDAT
    // bodies and from the command stream in Tiny pictures.
    auto takeCount = [&](uint32_t& n) {
        const uint8_t* stream = vdatMode ? data : commands;
        uint32_t& at = vdatMode ? di : ci;
        const uint32_t length = vdatMode ? dataLength : commandLength;
        if (length - at < 2)
            return false;
        n = (uint32_t(stream[at]) << 8) | stream[at + 1];
        at += 2;
        return true;
    };

    while (ci < commandLength && di < dataLength && ti < targetLength) {
        uint32_t k = commands[ci++];
        if (vdatMode && k <= 1)
            k ^= 1;
        uint32_t n = 0;
        if (k == 1 || k >= 128) {
            if (k == 1) {
                if (!takeCount(n))
                    return Fail("Not a valid %s file", typeName);
            } else {
                n = 256 - k;
            }
            const uint32_t bytes = std::min({2 * n, dataLength - di, targetLength - ti});
            std::memcpy(target + ti, data + di, bytes);
            di += bytes;
            ti += bytes;
        } else {
            if (k == 0) {
                if (!takeCount(n))
                    return Fail("Not a valid %s file", typeName);
            } else {
                n = k;
            }
            if (dataLength - di < 2)
                return Fail("Not a valid %s file", typeName);
            const uint8_t hi = data[di], lo = data[di + 1];
            di += 2;
            n = std::min(n, (targetLength - ti) / 2);
            for (uint32_t i = 0; i < n; ++i) {
                target[ti++] = hi;
                target[ti++] = lo;
            }
        }
    }
    // Whatever the commands did not reach stays black.
    std::memset(target + ti, 0, targetLength - ti);
    if (targetEnd)
        *targetEnd = target + targetLength;
    return 1;
}
