// quorrel-thumbnailer: writes a PNG thumbnail of a picture for desktop file
// managers (quorrel-thumbnailer -s SIZE IN OUT, as the .thumbnailer file
// calls it).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/OpenFlow.h"
#include "app/Thumbnail.h"

namespace fs = std::filesystem;

namespace {

int Usage()
{
    std::fprintf(stderr, "Usage: quorrel-thumbnailer [-s SIZE] INPUT OUTPUT.png\n"
                         "Writes a PNG thumbnail of INPUT whose longest side is SIZE pixels (default 128).\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t size = 128;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-s" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || n == 0 || n > 4096)
                return Usage();
            size = uint32_t(n);
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (input.empty()) {
            input = a;
        } else if (output.empty()) {
            output = a;
        } else {
            return Usage();
        }
    }
    if (input.empty() || output.empty())
        return Usage();
    if (!InitQuorrelImageCore()) {
        std::fprintf(stderr, "quorrel-thumbnailer: the image core could not start\n");
        return 1;
    }
    OpenedPicture picture;
    fs::path fullPath;
    const OpenResult opened = OpenPictureFile(input, fullPath, picture);
    if (opened.status != OpenStatus::Ok) {
        const std::string& text = opened.error.empty() ? std::string(kUnknownFormatText) : opened.error;
        std::fprintf(stderr, "%s: %s\n", input.c_str(), text.c_str());
        return 1;
    }
    const RgbPicture shown = ShownPicture(picture.desc);
    uint32_t w = 0, h = 0;
    ThumbnailSize(shown.width, shown.height, picture.desc.aspectX, picture.desc.aspectY, size, &w, &h);
    const std::string error = WriteRgbPng(ScalePicture(shown, w, h), output);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
