#include "DepackHarness.h"

#include <gtest/gtest.h>

#include <memory>

#include "AncientReader.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgError.h"
#include "support/TestSupport.h"

namespace harness {

DepackInput CutOut(Packer packer, const std::vector<uint8_t>& file)
{
    const ByteReader r(file.data(), file.size());
    const uint32_t length = uint32_t(file.size());
    DepackInput in;
    size_t offset = 0;
    switch (packer) {
    case Packer::PowerPacker:
        offset = 4;
        in.n = (uint32_t(r.u16be(length - 4)) << 8) | r.u8(length - 2);
        in.skip = r.u8(length - 1);
        for (int i = 0; i < 4; ++i)
            in.widths[i] = r.u8(4 + size_t(i));
        break;
    case Packer::SpeedPacker:
        in.n = r.u32be(12);
        break;
    case Packer::StoneCracker:
        offset = 16;
        in.n = r.u32be(8);
        break;
    case Packer::TurboPacker:
        offset = 8;
        in.n = r.u32be(4);
        break;
    }
    if (offset < file.size())
        in.data.assign(file.begin() + ptrdiff_t(offset), file.end());
    return in;
}

Result DepackData(Packer packer, const std::vector<uint8_t>& data, uint32_t n, uint32_t skip, const uint8_t* widths)
{
    Img img;
    if (widths)
        std::copy(widths, widths + 4, img.header + 4);
    // Exact-size heap copies: one byte outside either is a sanitizer report.
    std::unique_ptr<uint8_t[]> packed(new uint8_t[data.size()]);
    std::copy(data.begin(), data.end(), packed.get());
    // An empty output may come without a buffer.
    std::unique_ptr<uint8_t[]> output(n ? new uint8_t[n]() : nullptr);
    const uint32_t length = uint32_t(data.size());
    Result result;
    try {
        int ok = 0;
        switch (packer) {
        case Packer::PowerPacker:
            ok = img.DepackPowerPacker(packed.get(), length, output.get(), n, skip);
            break;
        case Packer::SpeedPacker:
            ok = img.DepackSpeedPacker(packed.get(), length, output.get(), n);
            break;
        case Packer::StoneCracker:
            ok = img.DepackStoneCracker(packed.get(), length, output.get(), n);
            break;
        case Packer::TurboPacker:
            ok = img.DepackTurboPacker(packed.get(), length, output.get(), n);
            break;
        }
        result.outcome = ok ? Outcome::Ok : Outcome::Invalid;
    } catch (const ImgError& e) {
        if (std::string(e.what()) != kUnexpectedEndOfData)
            throw;
        result.outcome = Outcome::EndOfData;
    }
    result.data.assign(output.get(), output.get() + n);
    return result;
}

Result DepackFile(Packer packer, const std::vector<uint8_t>& file)
{
    const DepackInput in = CutOut(packer, file);
    return DepackData(packer, in.data, in.n, in.skip, in.widths);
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
    result.ok = img.LoadHead(path, 131072, &data, &available, &size, &result.packerNumber, &unpacked) != 0;
    result.error = img.errorText;
    if (result.ok && unpacked)
        result.data.assign(unpacked, unpacked + size);
    return result;
}

void ExpectUnpacksTo(Packer packer, const std::vector<uint8_t>& file, const std::vector<uint8_t>& data,
                     uint8_t packerNumber, bool crossCheck)
{
    const Result result = DepackFile(packer, file);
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

void DepackWithBitFlips(Packer packer, const DepackInput& in, size_t from, size_t to, size_t step)
{
    for (size_t at = from; at < to && at < in.data.size(); at += step) {
        auto damaged = in.data;
        damaged[at] ^= uint8_t(1u << (at % 8));
        DepackData(packer, damaged, in.n, in.skip, in.widths);
    }
}

}  // namespace harness
