// The Img members through which picture classes call the depackers and the
// run-length decoders: each records a failure in the picture.
#include "core/Img.h"
#include "depack/Depack.h"
#include "depack/RunLength.h"

// Adapts pointer-and-length arguments to spans and hands them to the free functions of the same
// names; the status goes through Record, except for PackBits, where only the progress counts come
// back.
Status Img::DepackIce(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n, int variant)
{
    // Without the leading ::, the name would find this member instead of the free function.
    return Record(::DepackIce({packed, packedLength}, {output, n}, variant));
}

Status Img::DepackSpxLongwords(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n)
{
    // An empty typeName falls back to "SPX", so the error text still names a format.
    return Record(::DepackSpxLongwords({packed, packedLength}, {output, n}, *typeName ? typeName : "SPX"));
}

void Img::DecodePackBits(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength,
                        uint32_t* sourceLeft, uint32_t* targetLeft, const uint8_t** sourceEnd, uint8_t** targetEnd)
{
    ByteRunProgress reached;
    (void)::DecodePackBits({source, sourceLength}, {target, targetLength}, &reached);
    if (sourceLeft)
        *sourceLeft = reached.sourceLeft;
    if (targetLeft)
        *targetLeft = reached.targetLeft;
    // Turns the count left into a position: 100 bytes with 30 left gives source + 70.
    if (sourceEnd)
        *sourceEnd = source + (sourceLength - reached.sourceLeft);
    if (targetEnd)
        *targetEnd = target + (targetLength - reached.targetLeft);
}

Status Img::DecodeWordRuns(const uint8_t* commands, uint32_t commandLength, const uint8_t* data, uint32_t dataLength,
                           uint8_t* target, uint32_t targetLength, uint8_t** targetEnd, int vdatMode)
{
    TRY(Record(::DecodeWordRuns({commands, commandLength}, {data, dataLength}, {target, targetLength}, vdatMode != 0,
                                typeName)));
    // This is the end of the whole target, not a measured stopping point.
    if (targetEnd)
        *targetEnd = target + targetLength;
    return Status::Ok();
}
