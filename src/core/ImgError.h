// The one exception type of the image core. It carries a narrow message and
// is raised where an operation cannot return a failure: exhausted packed data,
// a bad colour count for Img::SetPalette, a translated processor fault.
// Img::AtariLoadEntireFile and Img::LoadHead turn it into an ordinary failure.
#pragma once

#include <stdexcept>
#include <string>

#include "core/Img.h"

class ImgError : public std::runtime_error {
public:
    explicit ImgError(const std::string& text) : std::runtime_error(text) {}
};

// The text raised when a bit reader or depacker runs out of packed data.
inline constexpr const char* kUnexpectedEndOfData = "Unexpected end of compressed data";

// Runs part of a decode; the depacking error (exhausted packed data) that it
// may raise becomes a failure of img with the error's text.
template <typename Step>
int FailOnDepackError(Img& img, Step step)
{
    try {
        return step();
    } catch (const ImgError& e) {
        return img.Fail("%s", e.what());
    }
}
