// Feeds arbitrary bytes through the whole open path: the class choice (with
// depacking), Read and the palette steps in the viewer's order. Every class of
// the build is reached without changes here. The first input byte picks the
// file name's extension so that extension-dependent detection is covered.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/OpenFlow.h"
#include "core/ImgClasses.h"

namespace {

std::filesystem::path g_dir;

const char* const kExtensions[] = {
    ".pi1", ".pi2", ".pi3", ".pc1", ".pc2", ".pc3", ".neo", ".ca1", ".ca2", ".ca3", ".tny", ".tn1", ".tn2",
    ".tn3", ".pac", ".ftc", ".god", ".hrm", ".ssb", ".trp", ".tru", ".iff", ".lbm", ".img", ".spc", ".sps",
    ".spu", ".spx", ".pcs", ".pci", ".pbx", ".ilc", ".raw", ".doo", ".pic", ".sht", ".png", ".dat", "",
    ".pi4", ".pi5", ".pi6", ".pi7", ".pi9", ".xga", ".tg1", ".tcp",
    ".pnt", ".tpi", ".crg", ".kid", ".mpp",
    ".art", ".mbk", ".pp1", ".pp2", ".pp3",
    ".flm", ".vid", ".vsq", ".seq", ".cel", ".anim", ".anm", ".ani"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitQuorrelImageCore();
    char pattern[] = "/tmp/quorrel-fuzz-XXXXXX";
    if (const char* d = mkdtemp(pattern))
        g_dir = d;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t extCount = sizeof kExtensions / sizeof kExtensions[0];
    const std::filesystem::path path = g_dir / (std::string("input") + kExtensions[data[0] % extCount]);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    } else {
        return 0;
    }
    OpenedPicture picture;
    LoadPicture(path, picture);
    std::filesystem::remove(path);
    return 0;
}
