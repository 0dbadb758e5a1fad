// Writes the small files that claim large work which need more than a few
// lines of Python to make (bombs.py writes the others): SpeedPacker streams
// of tokens that write nothing, under a stated size far beyond their data.
//   bench_write_bombs FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "depack/SpeedStreams.h"

namespace {

// About `streamBytes` of one-bit tokens that write nothing, stating `unpacked` bytes.
std::vector<uint8_t> NothingStream(size_t streamBytes, uint32_t unpacked)
{
    using namespace speedstream;
    SpeedStreamWriter w = OnePair(Start{}, kNothing, kNothing, 'a');
    while (w.slots.size() < streamBytes)
        w.Bits(0, 1);
    Finish(w, 0, 1);
    return w.File(unpacked);
}

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s: %zu bytes\n", path.filename().c_str(), bytes.size());
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : "bombs";
    std::filesystem::create_directories(folder);
    // 4.29 GB from 524 KB (8,192 bytes per packed byte), and 2.2 GB (within
    // what the densest tokens of that much data could make).
    const bool ok = Write(folder / "speed-4g.pi1", NothingStream(524000, 4290000000u)) &&
                    Write(folder / "speed-2g.pi1", NothingStream(524000, 2200000000u));
    return ok ? 0 : 1;
}
