// The exception type of the image core that Img::SetPalette raises for a bad
// colour count.
#pragma once

#include <stdexcept>
#include <string>

class ImgError : public std::runtime_error {
public:
    explicit ImgError(const std::string& text) : std::runtime_error(text) {}
};
