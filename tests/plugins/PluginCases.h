// The pictures the plugin tests read through the toolkits, each with the
// pixels the converter writes for it, and the damaged files every plugin
// must refuse without crashing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CycleAnimation.h"
#include "support/TestSupport.h"

namespace plugintests {

struct PictureCase {
    std::string label;
    std::filesystem::path path;       // the file the host reads
    testsupport::RgbImage expected;  // the converter's PNG, read back
    uint32_t aspectX = 1, aspectY = 1;
};

// Every corpus picture this build opens, and a packed DEGAS picture, written
// into `dir` where they are made here; expected pixels from the converter's
// PNG writer over the converter's open of the same file.
std::vector<PictureCase> ConverterCases(const testsupport::TempDir& dir);

// A test over ConverterCases that skips without the corpus.
class CorpusPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        cases_ = ConverterCases(dir_);
        if (cases_.size() < 2)
            GTEST_SKIP() << "no corpus";
    }
    testsupport::TempDir dir_;
    std::vector<PictureCase> cases_;
};

// A DEGAS picture inside each kind of disk image and archive, behind a text
// file that comes first: the plugins show the first picture, with the
// converter's pixels of the picture itself. Made with mtools and hmsa, zip
// and libarchive, as the container tests make them.
std::vector<PictureCase> ContainerCases(const testsupport::TempDir& dir);

// Containers the plugins turn down: one the first look does not take (a ZIP
// under another extension), or one that opens to an error.
struct RefusedContainer {
    std::string label;
    std::filesystem::path path;
    bool firstLookTakes = false;
    std::string error;  // PluginPicture::Open's text for it
};
std::vector<RefusedContainer> RefusedContainers(const testsupport::TempDir& dir);

struct BrokenCase {
    std::string label;
    std::string name;  // file name (its extension counts)
    std::vector<uint8_t> bytes;
};
// Files that name a format of ours or look like one but cannot be read:
// empty, cut short, damaged headers, a packed file cut short.
std::vector<BrokenCase> BrokenCases();

// A DEGAS Elite picture with two colour-cycling ranges, and its frames as the
// viewer's cycle gives them: colours per frame and delays.
struct CyclingCase {
    std::vector<uint8_t> bytes;
    CycleAnimation cycle;
    std::vector<testsupport::RgbImage> frames;  // each frame's pixels
};
CyclingCase MakeCyclingCase();

// A GEM raster picture of width x height pixels in a few bytes.
std::vector<uint8_t> HugePicture(uint16_t width, uint16_t height);

// The run-time library of each sanitizer this build uses, for running an
// unsanitized host program (gdk-pixbuf-query-loaders, gdk-pixbuf-thumbnailer)
// with the sanitized plugin: "LD_PRELOAD=... " or "".
std::string SanitizerPreload();

}  // namespace plugintests
