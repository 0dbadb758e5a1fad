// What the Falcon high-colour formats share whose header gives the width and
// the height and whose big-endian RGB 5-6-5 pixels follow it (GodPaint,
// EggPaint, IndyPaint).
#pragma once

#include <cstdint>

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
