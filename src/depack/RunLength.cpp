// The run-length decoders that picture classes call on their own data: byte
// runs with parameterised count rules (PackBits is one set of rules) and the
// two-stream word runs of IFF VDAT bodies and Tiny pictures.
#include "depack/RunLength.h"

#include <algorithm>
#include <cstring>

namespace {

// The count of a run: the control byte without its top bit plus a small base,
// or a base above 128 minus it (PackBits' 257 - k is 129 - (k - 128)).
uint32_t RunCount(uint8_t control, uint8_t base)
{
    const uint32_t v = control < 128 ? control : control - 128u;
    return base <= 128 ? v + base : base - v;
}

// The one decoding loop of both modes; with write false it only measures.
ByteRunProgress RunBytes(std::span<const uint8_t> sourceSpan, uint8_t* target, uint32_t targetLength,
                         const ByteRunOptions& options, bool write)
{
    const uint8_t* const source = sourceSpan.data();
    const uint32_t sourceLength = uint32_t(sourceSpan.size());
    uint32_t in = 0;   // source position
    uint32_t out = 0;  // target position
    // A run needs at least one byte after its control byte, so a lone control
    // byte at the end of the source is left unused.
    while (sourceLength - in >= 2 && targetLength - out >= 1) {
        const uint8_t k = source[in];
        if (k == 128 && options.skip128) {
            ++in;
            continue;
        }
        const bool literal = (k < 128) == options.lowIsLiteral;
        uint32_t count = RunCount(k, literal ? options.literalBase : options.repeatBase);
        const uint32_t srcLeft = sourceLength - in - 1;
        const uint32_t dstLeft = targetLength - out;
        if (literal) {
            if (count > srcLeft) {
                if (!write)
                    break;
                count = srcLeft;
            }
            uint32_t cutOff = 0;
            if (count > dstLeft) {
                if (!write)
                    break;
                cutOff = count - dstLeft;
                count = dstLeft;
            }
            if (write)
                std::memcpy(target + out, source + in + 1, count);
            in += 1 + count + cutOff;  // bytes that did not fit are skipped
            out += count;
        } else {
            if (count > dstLeft) {
                if (!write)
                    break;
                count = dstLeft;
            }
            if (write)
                std::memset(target + out, source[in + 1], count);
            in += 2;
            out += count;
        }
    }
    return {sourceLength - in, targetLength - out};
}

}  // namespace

Status DecodeByteRuns(std::span<const uint8_t> source, std::span<uint8_t> target, const ByteRunOptions& options,
                      ByteRunProgress* progress)
{
    const ByteRunProgress reached = RunBytes(source, target.data(), uint32_t(target.size()), options, true);
    if (progress)
        *progress = reached;
    return Status::Ok();
}

ByteRunProgress MeasureByteRuns(std::span<const uint8_t> source, uint32_t targetLength, const ByteRunOptions& options)
{
    return RunBytes(source, nullptr, targetLength, options, false);
}

Status DecodePackBits(std::span<const uint8_t> source, std::span<uint8_t> target, ByteRunProgress* progress)
{
    return DecodeByteRuns(source, target, ByteRunOptions{}, progress);
}

Status DecodeWordRuns(std::span<const uint8_t> commandSpan, std::span<const uint8_t> dataSpan,
                      std::span<uint8_t> targetSpan, bool vdatMode, const char* typeName)
{
    const uint8_t* const commands = commandSpan.data();
    const uint32_t commandLength = uint32_t(commandSpan.size());
    const uint8_t* const data = dataSpan.data();
    const uint32_t dataLength = uint32_t(dataSpan.size());
    uint8_t* const target = targetSpan.data();
    const uint32_t targetLength = uint32_t(targetSpan.size());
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
                    return Status::Format("Not a valid %s file", typeName);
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
                    return Status::Format("Not a valid %s file", typeName);
            } else {
                n = k;
            }
            if (dataLength - di < 2)
                return Status::Format("Not a valid %s file", typeName);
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
    if (targetLength > ti)
        std::memset(target + ti, 0, targetLength - ti);
    return Status::Ok();
}
