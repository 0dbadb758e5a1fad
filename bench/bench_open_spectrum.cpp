// The whole open path of Spectrum 512 pictures, as the viewer runs it: class
// choice (every class scores the head of the file), depacking, Read and the
// palette steps. items_per_second is pictures per second on one core.
//
// Pictures: a synthetic uncompressed (.spu) and a synthetic standard
// compressed (.spc) picture, and the corpus's APPLE.SPC and APPLE.SPU when
// ../shared/corpus (or QUORREL_CORPUS) is there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "core/Img.h"
#include "core/ImgClasses.h"

namespace {

using Bytes = std::vector<uint8_t>;

// High byte first, the 68000's order; bits above the low 16 are dropped.
void AppendU16(Bytes& v, uint32_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void AppendU32(Bytes& v, uint32_t x)
{
    AppendU16(v, x >> 16);
    AppendU16(v, x & 0xFFFF);
}

// Screen memory of a picture like a digitised photograph: smooth bands of
// colour numbers with some noise, line 0 empty.
Bytes SyntheticScreen()
{
    // 200 lines of 160 bytes, each line being 20 groups of 16 pixels with one 16-bit word for each
    // of the four planes.
    Bytes screen(32000, 0);
    uint32_t seed = 1234567;
    for (uint32_t y = 1; y < 200; ++y)
        for (uint32_t group = 0; group < 20; ++group) {
            uint16_t planes[4] = {};
            for (uint32_t i = 0; i < 16; ++i) {
                // Unsigned arithmetic wraps by definition, so the noise is the same in every run.
                // The test below uses the upper half of the seed, as the low bits of such a
                // generator repeat quickly.
                seed = seed * 1103515245u + 12345u;
                const uint32_t x = group * 16 + i;
                // Bands 24 pixels wide run diagonally, and about one pixel in seven is raised by
                // one colour. The mask keeps the number within four planes.
                const uint32_t c = ((x + y) / 24 + ((seed >> 16) % 7 == 0 ? 1 : 0)) & 15;
                for (uint32_t k = 0; k < 4; ++k)
                    if ((c >> k) & 1)
                        planes[k] |= uint16_t(0x8000 >> i);
            }
            for (uint32_t k = 0; k < 4; ++k) {
                screen[160 * y + 8 * group + 2 * k] = uint8_t(planes[k] >> 8);
                screen[160 * y + 8 * group + 2 * k + 1] = uint8_t(planes[k]);
            }
        }
    return screen;
}

uint16_t SyntheticWord(uint32_t line, uint32_t set, uint32_t colour)
{
    if (colour == 0 || colour == 15)
        return 0;
    return uint16_t((((line / 25 + colour) & 7) << 8) | (((set * 2 + colour / 3) & 7) << 4) | ((line + colour) & 7));
}

Bytes SyntheticSpu()
{
    // The 32000 screen bytes are followed by 199 lines x 3 sets x 16 words, 51104 bytes in all.
    Bytes f = SyntheticScreen();
    for (uint32_t line = 1; line < 200; ++line)
        for (uint32_t set = 0; set < 3; ++set)
            for (uint32_t c = 0; c < 16; ++c)
                AppendU16(f, SyntheticWord(line, set, c));
    return f;
}

// Standard packing: c < 128 copies c + 1 bytes, c >= 128 repeats the next
// byte 258 - c times; the screen is stored plane after plane.
Bytes SyntheticSpc()
{
    const Bytes screen = SyntheticScreen();
    Bytes planes;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t g = 0; g < 3980; ++g) {
            planes.push_back(screen[160 + 8 * g + 2 * p]);
            planes.push_back(screen[160 + 8 * g + 2 * p + 1]);
        }
    Bytes packed, literal;
    // Writes the pending literals behind their count less one. An empty buffer must write nothing,
    // as there is no code for zero bytes.
    auto flush = [&] {
        if (!literal.empty()) {
            packed.push_back(uint8_t(literal.size() - 1));
            packed.insert(packed.end(), literal.begin(), literal.end());
            literal.clear();
        }
    };
    for (size_t i = 0; i < planes.size();) {
        size_t run = 1;
        // The limit of 130 gives code 128, the lowest repeat code; a longer run would fall into
        // the copy range. Runs may cross from one plane into the next.
        while (i + run < planes.size() && planes[i + run] == planes[i] && run < 130)
            ++run;
        // A pair costs two bytes as a repeat too, so it stays among the literals. A run of 3 gets
        // code 255.
        if (run >= 3) {
            // Pending literals come before the run in the picture, so they must go out first.
            flush();
            packed.push_back(uint8_t(258 - run));
            packed.push_back(planes[i]);
            i += run;
        } else {
            literal.push_back(planes[i++]);
            // 128 literals give code 127, the highest that still means copy.
            if (literal.size() == 128)
                flush();
        }
    }
    flush();
    Bytes palettes;
    for (uint32_t line = 1; line < 200; ++line)
        for (uint32_t set = 0; set < 3; ++set) {
            // Bits 1 to 14 of this mask are set, one for each of the fourteen colour words that
            // follow it.
            AppendU16(palettes, 0x7FFE);
            for (uint32_t c = 1; c <= 14; ++c)
                AppendU16(palettes, SyntheticWord(line, set, c));
        }
    Bytes f = {'S', 'P', 0, 0};
    // Both lengths are those of the stored data, and their order matches that of the two blocks
    // appended below.
    AppendU32(f, uint32_t(packed.size()));
    AppendU32(f, uint32_t(palettes.size()));
    f.insert(f.end(), packed.begin(), packed.end());
    f.insert(f.end(), palettes.begin(), palettes.end());
    return f;
}

std::filesystem::path BenchDir()
{
    // Made once, on first use. The name is fixed, so later runs find and overwrite the same files,
    // and nothing here removes them.
    static const std::filesystem::path dir = [] {
        const auto d = std::filesystem::temp_directory_path() / "quorrel-bench-spectrum";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

std::filesystem::path WriteBenchFile(const std::string& name, const Bytes& bytes)
{
    const auto path = BenchDir() / name;
    // The temporary stream closes at the end of this statement, so the data is handed to the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::filesystem::path CorpusFile(const char* relative)
{
    std::filesystem::path dir;
    if (const char* env = std::getenv("QUORREL_CORPUS"))
        dir = env;
    else
        dir = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "shared" / "corpus";
    return dir / relative;
}

// Starts the image core; false (the benchmark skipped) without the file.
bool Ready(benchmark::State& state, const std::filesystem::path& path)
{
    // Needed before any picture is opened; both benchmarks come through here ahead of their timed
    // loops.
    InitQuorrelImageCore();
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return true;
    state.SkipWithError(("no file " + path.string()).c_str());
    return false;
}

void BM_OpenSpectrum(benchmark::State& state, const std::filesystem::path& path)
{
    if (!Ready(state, path))
        return;
    for (auto _ : state) {
        OpenedPicture picture;
        std::filesystem::path fullPath;
        const OpenResult result = OpenPictureFile(path, fullPath, picture);
        if (result.status != OpenStatus::Ok) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(result.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(picture.desc.rgbPixels);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The same without the palette steps: class choice, depacking and Read only.
void BM_ReadSpectrum(benchmark::State& state, const std::filesystem::path& path)
{
    if (!Ready(state, path))
        return;
    for (auto _ : state) {
        // Declared inside the loop so that each pass starts from fresh state. desc points to
        // paletteState, and image, declared last, is destroyed before either.
        ImgPaletteState paletteState;
        ImgDesc desc;
        desc.fileName = path;
        desc.paletteState = &paletteState;
        std::unique_ptr<Img> image = ChooseImgClass(&desc);
        if (!image) {
            state.SkipWithError("unknown format");
            break;
        }
        // The class is chosen from desc first, then desc is reset through that class, and only
        // then read.
        image->ResetDesc(&desc);
        if (!image->Read(&desc)) {
            state.SkipWithError(image->errorText.c_str());
            break;
        }
        benchmark::DoNotOptimize(desc.rgbPixels);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

// The macro places its arguments inside the benchmark's body, so the file is built and written on
// each call of the body, but ahead of the timed loop.
BENCHMARK_CAPTURE(BM_OpenSpectrum, synthetic_spc, WriteBenchFile("synthetic.spc", SyntheticSpc()))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenSpectrum, synthetic_spu, WriteBenchFile("synthetic.spu", SyntheticSpu()))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenSpectrum, corpus_apple_spc, CorpusFile("public/SPC/APPLE.SPC"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenSpectrum, corpus_apple_spu, CorpusFile("public/SPC/APPLE.SPU"))
    ->Unit(benchmark::kMicrosecond);

// Only names the file that the first benchmark above writes. If that has been filtered out and no
// earlier run left the file, Ready skips this one.
BENCHMARK_CAPTURE(BM_ReadSpectrum, synthetic_spc, BenchDir() / "synthetic.spc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadSpectrum, corpus_apple_spc, CorpusFile("public/SPC/APPLE.SPC"))
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
