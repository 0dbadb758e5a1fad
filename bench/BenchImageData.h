// Image data as the PNG writer compresses it (filter bytes, packed lines),
// for the corpus pictures: each picture is written with PngWriter and its IDAT
// stream inflated again. Grouped by the corpus's format column.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "png/DeflateInputs.h"

struct CorpusImageData {
    std::string path;
    std::vector<uint8_t> data;
};

// ../shared/corpus beside the source tree, or $QUORREL_CORPUS; empty when absent.
std::filesystem::path BenchCorpusDir();
// The corpus's picture files with their format column.
struct BenchCorpusPicture {
    std::filesystem::path path;
    std::string format;
};
std::vector<BenchCorpusPicture> BenchCorpusPictures();
// Every readable corpus picture's image data, by format.
std::map<std::string, std::vector<CorpusImageData>> CorpusImageDataByFormat();
// zlib at level 9 (raw Deflate) over data; returns the stream's size.
size_t Zlib9Size(const uint8_t* data, size_t size);
