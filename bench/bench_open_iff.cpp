// The whole open path of IFF pictures, as the viewer runs it: class choice
// (every class scores the head of the file), Read and the palette steps.
// items_per_second is pictures per second on one core.
//
// Pictures, written in code by the tests' IFF writer: a 320 x 200 x 5-plane
// ByteRun1 ILBM like a paint program's (dithered sky, hills, filled circles,
// a text bar) and a 640 x 480 HAM8 picture encoded from a smooth true-colour
// scene the way HAM converters do (palette colour or the component that is
// furthest off).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/support/IffWriter.h"
#include "app/OpenFlow.h"

namespace {

using iffwriter::Picture;

int Bayer(uint32_t x, uint32_t y)
{
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return m[y & 3][x & 3];
}

std::vector<uint8_t> PaintedIlbm()
{
    const uint32_t w = 320, h = 200;
    Picture p(w, h, 5);
    for (uint32_t y = 0; y < 120; ++y)  // dithered sky over colours 0 to 15
        for (uint32_t x = 0; x < w; ++x) {
            const int v = int(y * 15 * 16 / 120);
            p.at(x, y) = uint32_t(v / 16 + ((v % 16) > Bayer(x, y) ? 1 : 0));
        }
    for (uint32_t y = 120; y < 180; ++y)  // hills
        for (uint32_t x = 0; x < w; ++x)
            p.at(x, y) = 16 + ((x / 40 + y / 10) % 8);
    uint32_t seed = 42;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int k = 0; k < 14; ++k) {  // filled circles
        const int cx = int(next() % w), cy = int(next() % 180), r = 6 + int(next() % 24);
        const uint32_t c = 24 + next() % 6;
        for (int y = std::max(0, cy - r); y < std::min(180, cy + r); ++y)
            for (int x = std::max(0, cx - r); x < std::min(int(w), cx + r); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                    p.at(uint32_t(x), uint32_t(y)) = c;
    }
    for (uint32_t y = 180; y < h; ++y)  // a bar of text-like glyphs
        for (uint32_t x = 0; x < w; ++x)
            p.at(x, y) = (y > 183 && y < 195 && x % 8 < 6 && (next() % 3 == 0)) ? 31 : 30;
    iffwriter::FileOptions o;
    for (uint32_t i = 0; i < 32; ++i)
        o.cmap.push_back(((i * 8 + 7) << 16) | ((255 - i * 5) << 8) | (i * 3));
    o.camg = 0;
    return iffwriter::File(iffwriter::Kind::Ilbm, p, o);
}

std::vector<uint8_t> Ham8()
{
    const uint32_t w = 640, h = 480;
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < 64; ++i)  // 4 x 4 x 4 colour cube
        palette.push_back(((i & 3) * 85u << 16) | (((i >> 2) & 3) * 85u << 8) | ((i >> 4) * 85u));
    Picture p(w, h, 8);
    auto level = [](uint32_t d) { return (d * 255 + 31) / 63; };
    for (uint32_t y = 0; y < h; ++y) {
        int r = 0, g = 0, b = 0;
        for (uint32_t x = 0; x < w; ++x) {
            const int tr = int(128 + 120 * std::sin(x / 70.0 + y / 150.0));
            const int tg = int(128 + 100 * std::cos(y / 40.0) * std::sin(x / 200.0));
            const int tb = int((x + y) * 255 / (w + h));
            const int er = std::abs(tr - r), eg = std::abs(tg - g), eb = std::abs(tb - b);
            uint32_t value;
            if (x % 32 == 0 || (er > 96 && eg > 96 && eb > 96)) {
                const uint32_t i = uint32_t(tr / 86) | (uint32_t(tg / 86) << 2) | (uint32_t(tb / 86) << 4);
                value = i;
                r = int(palette[i] >> 16), g = int((palette[i] >> 8) & 255), b = int(palette[i] & 255);
            } else if (er >= eg && er >= eb) {
                value = 0x80 | uint32_t(tr >> 2);
                r = int(level(uint32_t(tr >> 2)));
            } else if (eg >= eb) {
                value = 0xC0 | uint32_t(tg >> 2);
                g = int(level(uint32_t(tg >> 2)));
            } else {
                value = 0x40 | uint32_t(tb >> 2);
                b = int(level(uint32_t(tb >> 2)));
            }
            p.at(x, y) = value;
        }
    }
    iffwriter::FileOptions o;
    o.cmap = palette;
    o.camg = 0x800 | 0x8000 | 0x4;  // HAM, HIRES, LACE
    return iffwriter::File(iffwriter::Kind::Ilbm, p, o);
}

void BM_OpenIff(benchmark::State& state, const char* name)
{
    InitQuorrelImageCore();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorrel-bench-iff-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / (std::string(name) + ".iff");
    {
        const std::vector<uint8_t> bytes = std::string(name) == "ham8" ? Ham8() : PaintedIlbm();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    {
        OpenedPicture check;
        const OpenResult result = LoadPicture(path, check);
        if (result.status != OpenStatus::Ok)
            state.SkipWithError(result.error.c_str());
    }
    for (auto _ : state) {
        OpenedPicture picture;
        benchmark::DoNotOptimize(LoadPicture(path, picture));
        benchmark::DoNotOptimize(picture.desc.width);
    }
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK_CAPTURE(BM_OpenIff, ilbm_320x200x5_byterun1, "ilbm5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenIff, ham8_640x480, "ham8")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
