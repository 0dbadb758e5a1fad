// Helpers for the format suites whose fixtures are built in the test: the
// score a class gives some bytes, its own Read on them, and the viewer's open
// flow on a file holding them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "support/TestSupport.h"

namespace classfixture {

using Rgb = std::vector<uint8_t>;

inline ImgClassInfo Info(ImgClassProvider provider)
{
    ImgClassInfo info;
    provider(&info);
    return info;
}

// The score as the class choice asks for it: at most 131072 bytes, followed by
// a zero byte. fileSize 0 means the size of `bytes`.
inline int32_t Score(ImgClassProvider provider, const std::vector<uint8_t>& bytes, const std::string& extension,
                     uint32_t fileSize = 0)
{
    std::vector<uint8_t> head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 131072));
    const uint32_t available = uint32_t(head.size());
    head.push_back(0);
    return Info(provider).detect(head.data(), available, fileSize ? fileSize : uint32_t(bytes.size()),
                                 "picture" + extension, extension.c_str());
}

// The class's own Read of a file named `name` holding `bytes`; returns the
// failure text, or "" on success.
inline std::string ReadError(ImgClassProvider provider, const std::vector<uint8_t>& bytes,
                             const std::string& name)
{
    testsupport::InitClassesOnce();
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / name, bytes);
    std::unique_ptr<Img> img = Info(provider).create();
    ImgPaletteState state;
    ImgDesc desc;
    desc.fileName = dir / name;
    desc.paletteState = &state;
    img->ResetDesc(&desc);
    if (img->Read(&desc))
        return "";
    EXPECT_EQ(img->fileData, nullptr) << "a failed Read keeps the file data";
    return img->errorText;
}

// The class's own Read of a file named `name` holding `bytes`, kept for a
// closer look: the object, the record it published and the palette state
// (whose rawPaletteIndex starts as given).
struct ReadResult {
    std::unique_ptr<Img> img;
    ImgPaletteState state;
    ImgDesc desc;
    std::string error;  // "" on success
};
inline std::unique_ptr<ReadResult> ReadPicture(ImgClassProvider provider, const std::vector<uint8_t>& bytes,
                                               const std::string& name, int32_t rawPaletteIndex = -1)
{
    testsupport::InitClassesOnce();
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / name, bytes);
    auto result = std::make_unique<ReadResult>();
    result->img = Info(provider).create();
    result->state.rawPaletteIndex = rawPaletteIndex;
    result->desc.fileName = dir / name;
    result->desc.paletteState = &result->state;
    result->img->ResetDesc(&result->desc);
    if (!result->img->Read(&result->desc))
        result->error = result->img->errorText;
    return result;
}

// Opens a file named `name` holding `bytes` as the viewer does.
inline OpenResult Open(const std::vector<uint8_t>& bytes, const std::string& name, OpenedPicture& picture)
{
    testsupport::InitClassesOnce();
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / name, bytes);
    return LoadPicture(dir / name, picture);
}

// PackBits over the whole stream: repeats for runs of two or more equal
// bytes (up to 128), literals of up to 128 bytes otherwise.
inline std::vector<uint8_t> PackBits(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < in.size()) {
        size_t run = 1;
        while (i + run < in.size() && run < 128 && in[i + run] == in[i])
            ++run;
        if (run >= 2) {
            out.push_back(uint8_t(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        size_t n = 1;
        while (i + n < in.size() && n < 128 && !(i + n + 1 < in.size() && in[i + n] == in[i + n + 1]))
            ++n;
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + n));
        i += n;
    }
    return out;
}

// The eight ST colour levels scaled to 8 bits.
inline constexpr uint8_t kStLevels[8] = {0, 36, 73, 109, 146, 182, 219, 255};

// Atari screen memory (interleaved bit planes) of a width x height picture
// whose pixel (x, y) has colour colourAt(x, y).
template <typename ColourAt>
std::vector<uint8_t> ScreenMemory(uint32_t width, uint32_t height, uint32_t planes, ColourAt colourAt)
{
    std::vector<uint8_t> screen;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t group = 0; group < width / 16; ++group)
            for (uint32_t k = 0; k < planes; ++k) {
                uint16_t word = 0;
                for (uint32_t i = 0; i < 16; ++i)
                    if ((colourAt(group * 16 + i, y) >> k) & 1)
                        word |= uint16_t(0x8000 >> i);
                testsupport::AppendU16(screen, word);
            }
    return screen;
}

// Red, green and blue of pixel (x, y) of a picture shown top line first.
inline Rgb Pixel(const testsupport::RgbImage& image, uint32_t x, uint32_t y)
{
    const size_t at = (size_t(y) * image.width + x) * 3;
    return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

// The colour an ST palette word shows.
inline Rgb StColour(uint16_t w) { return {kStLevels[(w >> 8) & 7], kStLevels[(w >> 4) & 7], kStLevels[w & 7]}; }

// Two colours averaged component by component, rounded down.
inline Rgb Blend(const Rgb& a, const Rgb& b)
{
    return {uint8_t((a[0] + b[0]) / 2), uint8_t((a[1] + b[1]) / 2), uint8_t((a[2] + b[2]) / 2)};
}

// Every pixel of `shown` against expected(x, y); stops at the first difference.
template <typename Expected>
void ExpectPicture(const testsupport::RgbImage& shown, uint32_t width, uint32_t height, Expected expected)
{
    ASSERT_EQ(shown.width, width);
    ASSERT_EQ(shown.height, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(Pixel(shown, x, y), expected(x, y)) << "at " << x << ", " << y;
}

}  // namespace classfixture
