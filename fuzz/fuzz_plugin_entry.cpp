// Feeds arbitrary bytes through the path the Qt plugin and the gdk-pixbuf
// loader take for a host program: the first look at the head, the open from
// memory, and every frame written out as the host asks for them. The first
// input byte picks the host's file name (with an extension, or none, as a
// gdk-pixbuf incremental load has it), among them the names of disk images
// and archives, which open as their first picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/PluginPicture.h"

namespace {

const char* const kNames[] = {"", "a.pi1", "a.pc1", "a.neo", "a.tny", "a.ca1", "a.iff", "a.img", "a.spu", "a.spc",
                              "a.pcs", "a.raw", "a.doo", "a.pic", "a.pi9", "a.pnt", "a.mpp", "a.art", "a.mbk",
                              "a.spx", "a.pac", "a.xga", "a.tru", "a.god", "a.st", "a.msa", "a.lzh", "a.zip",
                              "a.7z", "a.tgz", "a.pi1.gz"};

// Small enough that a fuzzing run is not spent allocating, large enough
// for every screen format.
constexpr uint64_t kMaxPixels = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorrel_plugin::StartCore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    const std::span<const uint8_t> file(data + 1, size - 1);
    quorrel_plugin::FirstLook(file.first(std::min<size_t>(file.size(), quorrel_plugin::kFirstLookBytes)), file.size(),
                              name);
    auto bytes = std::make_shared<const std::vector<uint8_t>>(file.begin(), file.end());
    quorrel_plugin::PluginPicture picture;
    if (!picture.Open(name, bytes, kMaxPixels).empty())
        return 0;
    std::vector<uint8_t> rgb(size_t(picture.width()) * picture.height() * 3);
    // At most a few frames of a long animation, the last one among them.
    const uint32_t frames = picture.frameCount();
    for (uint32_t i = 0; i < frames; i = i < 3 ? i + 1 : (i + 1 < frames ? frames - 1 : frames)) {
        picture.frameDelayMs(i);
        picture.WriteFrame(i, rgb.data(), size_t(picture.width()) * 3);
    }
    return 0;
}
