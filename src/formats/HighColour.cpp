// What the Falcon high-colour formats with a width-and-height header share
// (GodPaint, EggPaint, IndyPaint): the size-based score and the read.
#include "formats/HighColour.h"

#include "core/ByteReader.h"

int32_t ScoreHighColourSize(uint32_t width, uint32_t height, uint32_t headerSize, uint32_t fileSize,
                            const char* extension, const char* ownPattern)
{
    // 64-bit: two 16-bit sizes give up to 2^33 bytes of pixels.
    const uint64_t n = uint64_t(headerSize) + 2 * uint64_t(width) * height;
    // With a 6-byte header, 320 x 240 gives n = 153606: that size scores 1000 under any extension,
    // and sizes up to 153862 depend on the extension.
    if (fileSize == n)
        return 1000;
    if (fileSize < n || fileSize > n + 256)
        return 0;
    return ExtensionInPattern(ownPattern, extension) ? 1000 : 4;
}

int ClaimHighColour(const uint8_t* data, uint32_t available, uint32_t sizeAt, ImgClaim* claim)
{
    const ByteReader in(data, available);
    // The four bytes are the width and height words; when they are not all available, claim stays
    // untouched.
    if (!in.has(sizeAt, 4))
        return 0;
    *claim = {in.u16be(sizeAt), in.u16be(sizeAt + 2), 3};
    return 1;
}

Status ReadHighColourFile(Img& img, ImgDesc* desc, ImgDetectFn detect, uint32_t minSize, uint32_t sizeAt,
                          uint32_t headerSize)
{
    char extension[256];
    if (!img.AtariLoadEntireFile(minSize, 0, extension))
        return img.RecordedFailure();
    const ByteReader in = img.FileBytes();
    // Any score but 0 passes, even the 4 of a foreign extension. The size words are read only
    // after this.
    if (!detect(in.data(), uint32_t(in.size()), img.dataSize, img.fileName, extension))
        return img.Fail("Not a valid %s file", img.typeName);
    return img.SetupHighColour(desc, img.FileBytesFrom(headerSize),
                               {.width = in.u16be(sizeAt), .height = in.u16be(sizeAt + 2)});
}


int32_t DetectHighColour(const HighColourLayout& layout, const uint8_t* data, uint32_t available, uint32_t fileSize,
                         const char* extension)
{
    const ByteReader in(data, available);
    // hasHeader is the only test of the available bytes before the two size words are read.
    if (!layout.hasHeader(in))
        return 0;
    return ScoreHighColourSize(in.u16be(layout.sizeAt), in.u16be(layout.sizeAt + 2), layout.headerSize, fileSize,
                               extension, layout.pattern);
}

int ClaimHighColour(const HighColourLayout& layout, const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    // When the header test fails, the && stops before claim is written, and the result is 0.
    return layout.hasHeader(ByteReader(data, available)) && ClaimHighColour(data, available, layout.sizeAt, claim);
}

Status SetupReplicatedHighColour(Img& img, ImgDesc* desc, ByteReader pixels, uint32_t width, uint32_t height)
{
    img.width = width;
    img.height = height;
    // Takes no arguments, so width and height must already be set.
    TRY(img.CheckDimensions());
    img.paletteBits = 16;
    img.bitsPerPixel = 16;
    const uint64_t count = uint64_t(width) * height;
    // The second test makes sure the loop's reads stay inside pixels; the last keeps 3 * count
    // within 32 bits, so the cast for AllocatePixels cannot truncate.
    if (count > 0xFFFFFFFFull / 2 || !pixels.has(0, size_t(count * 2)) || 3 * count > 0xFFFFFFFFull - 4)
        return img.Fail("Not a valid %s file", img.typeName);
    TRY(img.AllocatePixels(uint32_t(3 * count)));

    // Stored blue, green, red, as every true-colour picture.
    uint8_t* out = img.rgbPixels.get();
    for (uint64_t i = 0; i < count; ++i) {
        // For example, 0x8400 splits into red 16, green 32 and blue 0, stored as the bytes 0, 130,
        // 132. Repeating the top bits makes a full level 255: 31 gives 248 | 7.
        const uint32_t w = pixels.u16be(2 * size_t(i));
        const uint32_t red = w >> 11, green = (w >> 5) & 63, blue = w & 31;
        *out++ = uint8_t((blue << 3) | (blue >> 2));
        *out++ = uint8_t((green << 2) | (green >> 4));
        *out++ = uint8_t((red << 3) | (red >> 2));
    }
    return img.PublishTrueColour(desc, nullptr);
}
