// Falcon True Color pictures: 384 x 240 big-endian RGB 5-6-5 pixels and
// nothing else, exactly 184320 bytes.

#include <algorithm>
#include <array>

#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.ftc";

namespace {

constexpr uint32_t kWidth = 384;
constexpr uint32_t kHeight = 240;
constexpr uint32_t kFileSize = 2 * kWidth * kHeight;
constexpr uint32_t kJudgedLines = 4;

class ImgFTC : public Img {
public:
    ImgFTC() { typeName = "FTC"; }
    Status Read(ImgDesc* desc) override;
};

// Without the extension the size alone is weak evidence; lines that are one
// colour (a black first line above all) or mostly one colour make it likelier.
int32_t JudgeFirstLines(const ByteReader& in)
{
    int32_t sum = 0;
    for (uint32_t line = 0; line < kJudgedLines; ++line) {
        std::array<uint16_t, kWidth> pixels;
        for (uint32_t x = 0; x < kWidth; ++x)
            pixels[x] = in.u16be(2 * (line * kWidth + x));
        const uint16_t first = pixels[0];
        std::sort(pixels.begin(), pixels.end());
        uint32_t most = 0;
        for (uint32_t i = 0; i < kWidth;) {
            uint32_t j = i;
            while (j < kWidth && pixels[j] == pixels[i])
                ++j;
            most = std::max(most, j - i);
            i = j;
        }
        if (most == kWidth)
            sum += line == 0 && first == 0 ? 2 : 1;
        else if (most >= kWidth / 2)
            sum += 1;
    }
    return sum > 2 ? 4 : 3;
}

int32_t DetectFTC(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char* extension)
{
    // The judged lines are read, so all four must be there.
    if (fileSize != kFileSize || available < 2 * kWidth * kJudgedLines)
        return 0;
    if (ExtensionInPattern(kPattern, extension))
        return 1000;
    return JudgeFirstLines(ByteReader(data, available));
}

Status ImgFTC::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kFileSize, kFileSize, extension))
        return RecordedFailure();
    const ByteReader file = FileBytes();
    if (!DetectFTC(file.data(), uint32_t(file.size()), dataSize, fileName, extension))
        return Fail("Not a valid %s file", typeName);
    return SetupHighColour(desc, file, {.width = kWidth, .height = kHeight});
}

}  // namespace

ImgClassInfo* GetImgClassInfoFTC(ImgClassInfo* info)
{
    return ProvideImgClass<ImgFTC>(info, {.displayName = "Falcon True Color",
                                          .filePattern = kPattern,
                                          .className = "ImgFTC",
                                          .version = ImgVersion(1, 1),
                                          .detect = DetectFTC,
                                          .openFamily = "Falcon True Color (*.ftc)",
                                          .mimeType = "image/x-falcon-true-color"});
}
