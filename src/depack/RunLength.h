// The run-length decoders that picture classes call on their own data: byte
// runs with parameterised count rules (PackBits is one set of rules) and the
// two-stream word runs of IFF VDAT bodies and Tiny pictures.
#pragma once

#include <cstdint>
#include <span>

#include "core/Status.h"

// The count rules of a byte-run coding. A control byte k below 128 is a
// literal run when lowIsLiteral is set (else a repeat); the count is k (or
// k - 128) plus a base of at most 128, or a base above 128 minus it.
struct ByteRunOptions {
    uint8_t literalBase = 1;
    uint8_t repeatBase = 129;
    bool lowIsLiteral = true;
    bool skip128 = false;  // the control byte 128 is skipped
};

// How far the runs reached: bytes of the source and of the target left.
struct ByteRunProgress {
    uint32_t sourceLeft = 0;
    uint32_t targetLeft = 0;
};

// Decodes runs from source into target until either is used up. Runs are cut
// to what the target and the source hold; a literal cut by the target skips
// its other bytes.
Status DecodeByteRuns(std::span<const uint8_t> source, std::span<uint8_t> target, const ByteRunOptions& options,
                      ByteRunProgress* progress = nullptr);
// Writes nothing: how far the runs reach into a target of targetLength bytes,
// stopping in front of the first run that does not fit whole.
ByteRunProgress MeasureByteRuns(std::span<const uint8_t> source, uint32_t targetLength, const ByteRunOptions& options);

// The PackBits rules.
Status DecodePackBits(std::span<const uint8_t> source, std::span<uint8_t> target, ByteRunProgress* progress = nullptr);

// Word runs: commands in one stream, the words they repeat or copy in the
// other. vdatMode: the IFF VDAT form (16-bit counts in the data stream, the
// meanings of commands 0 and 1 swapped), else the Tiny form. Whatever the
// commands do not reach is zeroed. typeName is for "Not a valid %s file".
Status DecodeWordRuns(std::span<const uint8_t> commands, std::span<const uint8_t> data, std::span<uint8_t> target,
                      bool vdatMode, const char* typeName);
