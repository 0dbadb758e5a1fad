// What the Falcon high-colour formats share whose header gives the width and
// the height and whose big-endian RGB 5-6-5 pixels follow it (GodPaint,
// EggPaint, IndyPaint).
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"

// Detection score from the file size, with N = headerSize + 2 x width x height:
// 1000 when the file is N bytes; 0 when it is shorter or more than 256 bytes
// longer; otherwise 1000 when the extension is one of the class's own
// pattern, else 4.
int32_t ScoreHighColourSize(uint32_t width, uint32_t height, uint32_t headerSize, uint32_t fileSize,
                            const char* extension, const char* ownPattern);

// The claim of such a class once its header is recognised: the width and
// height words at sizeAt, three bytes per decoded pixel.
int ClaimHighColour(const uint8_t* data, uint32_t available, uint32_t sizeAt, ImgClaim* claim);

// Read of such a class: loads the whole file (at least minSize bytes), runs
// the class's detection on it again and hands the pixels behind the header to
// the high-colour set-up, with the width and height words at sizeAt.
Status ReadHighColourFile(Img& img, ImgDesc* desc, ImgDetectFn detect, uint32_t minSize, uint32_t sizeAt,
                          uint32_t headerSize);

// Publishes width x height big-endian RGB 5-6-5 pixels from the start of
// `pixels` as a true-colour picture, each level widened to 8 bits by repeating
// its top bits (red 5 bits r: r << 3 | r >> 2). The screen dumps and the
// COKE and Rembrandt pictures are shown so; the other classes round instead
// (Img::SetupHighColour), which differs by at most one in a channel.
Status SetupReplicatedHighColour(Img& img, ImgDesc* desc, ByteReader pixels, uint32_t width, uint32_t height);

// One such format: its header test, the header's length and where the width
// word stands (the height word follows it).
struct HighColourLayout {
    const char* typeName;  // "GOD"
    const char* pattern;   // the class's own extensions
    uint32_t headerSize;
    uint32_t sizeAt;
    bool (*hasHeader)(const ByteReader& in);
};

// Detection of such a format: its header, then the score from the file size.
int32_t DetectHighColour(const HighColourLayout& layout, const uint8_t* data, uint32_t available, uint32_t fileSize,
                         const char* extension);
// The claim of such a format: its header's width and height.
int ClaimHighColour(const HighColourLayout& layout, const uint8_t* data, uint32_t available, ImgClaim* claim);

// The class of a format with layout L: detection, claim and Read all follow
// from the layout.
template <const HighColourLayout& L>
class HighColourImg : public Img {
public:
    HighColourImg() { typeName = L.typeName; }
    Status Read(ImgDesc* desc) override
    {
        return ReadHighColourFile(*this, desc, Detect, L.headerSize, L.sizeAt, L.headerSize);
    }

    static int32_t Detect(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                          const char* extension)
    {
        return DetectHighColour(L, data, available, fileSize, extension);
    }
    static int Claim(const uint8_t* data, uint32_t available, ImgClaim* claim)
    {
        return ClaimHighColour(L, data, available, claim);
    }
};
