// The failure of the Deflate compressor and of its Huffman code construction.
// It carries a wide text; ImgPNG::Write turns it into its failure text.
#pragma once

#include <string>

class DeflateError {
public:
    explicit DeflateError(std::wstring text) : text_(std::move(text)) {}
    const std::wstring& text() const { return text_; }

private:
    std::wstring text_;
};
