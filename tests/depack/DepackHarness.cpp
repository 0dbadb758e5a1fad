/*
 * Feeds packed bytes to a depacker and turns what happens into a Result that tests can compare.
 * CutOut finds the table row and cuts out the data block, Run calls the depacker on private
 * buffers, and DepackFile joins the two. LoadThroughFile goes through Img instead, and
 * ExpectUnpacksTo checks both routes against the same bytes.
 */
#include "DepackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "AncientReader.h"
#include "core/Img.h"
#include "support/TestSupport.h"

namespace harness {

Result Run(const DepackInput& in)
{
    // Exact-size heap copies: one byte outside either is a sanitizer report.
    std::unique_ptr<uint8_t[]> packed(new uint8_t[in.data.size()]);
    std::copy(in.data.begin(), in.data.end(), packed.get());
    // An empty output may come without a buffer.
    std::unique_ptr<uint8_t[]> output(in.n ? new uint8_t[in.n] : nullptr);
    std::fill_n(output.get(), in.n, in.fill);
    Result result;
    const Status status = in.depack({packed.get(), in.data.size()}, {output.get(), in.n}, in.header, in.extra);
    // Running out of input is told from other failures by the status text alone; a depacker that
    // words it otherwise counts as Invalid.
    result.outcome = status.ok()                              ? Outcome::Ok
                     : status.text() == kUnexpectedEndOfData ? Outcome::EndOfData
                                                              : Outcome::Invalid;
    result.error = status.text();
    result.data.assign(output.get(), output.get() + in.n);
    return result;
}

Result DepackData(uint8_t packer, const std::vector<uint8_t>& data, uint32_t n, uint32_t extra, const uint8_t* widths)
{
    DepackInput in;
    // packer indexes the table unchecked, so it must be a valid row number.
    in.depack = kPackers[packer].depack;
    in.data = data;
    in.n = n;
    in.extra = extra;
    if (widths)
        std::copy(widths, widths + 4, in.header + 4);
    return Run(in);
}

DepackInput CutOut(const std::vector<uint8_t>& file)
{
    DepackInput in;
    // A file under 16 bytes leaves the rest of the header zero.
    std::copy_n(file.begin(), std::min<size_t>(16, file.size()), in.header);
    const PackerRow* row = FindPacker(in.header);
    // depack stays null here, which is how DepackFile recognises an unknown signature.
    if (!row)
        return in;
    uint8_t trailer[4] = {};
    if (file.size() >= 4)
        std::copy(file.end() - 4, file.end(), trailer);
    PackedHeader h;
    h.number = uint8_t(row - kPackers);
    row->readHeader(in.header, trailer, file.size(), h);
    in.depack = row->depack;
    in.n = h.n;
    in.extra = h.extra;
    // An end beyond the file is cut to its size; if the data offset is not below the end, the
    // block stays empty.
    const size_t end = size_t(std::min<uint64_t>(h.end, file.size()));
    if (row->dataOffset < end)
        in.data.assign(file.begin() + ptrdiff_t(row->dataOffset), file.begin() + ptrdiff_t(end));
    return in;
}

Result DepackFile(const std::vector<uint8_t>& file)
{
    const DepackInput in = CutOut(file);
    EXPECT_TRUE(in.depack) << "no packer signature";
    if (!in.depack)
        return {};
    return Run(in);
}

FileResult LoadThroughFile(const std::vector<uint8_t>& file)
{
    testsupport::TempDir dir;
    const auto path = dir / "packed.bin";
    testsupport::WriteFile(path, file);
    Img img;
    const uint8_t* data = nullptr;
    uint8_t* unpacked = nullptr;
    uint32_t available = 0, size = 0;
    FileResult result;
    result.ok = img.LoadHead(path, 131072, &data, &available, &size, &result.packerNumber, &unpacked).ok();
    result.error = img.errorText;
    // The bytes are copied while img is still alive. Without an unpacked buffer, data stays empty
    // even though ok is true.
    if (result.ok && unpacked)
        result.data.assign(unpacked, unpacked + size);
    return result;
}

void ExpectUnpacksTo(const std::vector<uint8_t>& file, const std::vector<uint8_t>& data, uint8_t packerNumber,
                     bool crossCheck)
{
    const Result result = DepackFile(file);
    EXPECT_EQ(result.outcome, Outcome::Ok);
    EXPECT_TRUE(result.data == data) << "depacker";

    if (crossCheck && ancientreader::Available()) {
        std::string error;
        const auto theirs = ancientreader::Unpack(file, &error);
        EXPECT_TRUE(theirs) << error;
        if (theirs) {
            EXPECT_TRUE(*theirs == data) << "libancient";
        }
    }

    const FileResult loaded = LoadThroughFile(file);
    EXPECT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.packerNumber, packerNumber);
    EXPECT_TRUE(loaded.data == data) << "file path";
}

void DepackWithBitFlips(const DepackInput& in, size_t from, size_t to, size_t step)
{
    for (size_t at = from; at < to && at < in.data.size(); at += step) {
        DepackInput damaged = in;
        // The flipped bit moves with the position: byte 10 gets bit 2. A step that is a multiple
        // of 8 hits the same bit each time, and a step of 0 would not advance.
        damaged.data[at] ^= uint8_t(1u << (at % 8));
        Run(damaged);
    }
}

}  // namespace harness
