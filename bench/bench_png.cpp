// DeflateCompress and ImgPNG::Write on four typical pictures; the counters
// give the compressed size (bytes) next to the time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchPictures.h"
#include "png/Deflate.h"
#include "png/ImgPNG.h"

namespace {

const BenchPicture& Picture(const std::string& name)
{
    static BenchPicture pictures[4];
    for (size_t i = 0; i < 4; ++i)
        if (name == kBenchPictureNames[i]) {
            if (pictures[i].pixels.empty())
                MakeBenchPicture(name, pictures[i]);
            return pictures[i];
        }
    std::abort();
}

void BM_DeflateCompress(benchmark::State& state, const char* name)
{
    const BenchPicture& p = Picture(name);
    DeflateResult result;
    for (auto _ : state) {
        ByteBuffer out;
        DeflateCompress(p.pixels.data(), uint32_t(p.pixels.size()), &out, &result);
        benchmark::DoNotOptimize(out.get());
    }
    state.counters["input"] = double(p.pixels.size());
    state.counters["output"] = double(result.byteCount);
    state.counters["blockType"] = result.blockType;
    state.counters["passes"] = result.passes;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.pixels.size()));
}

void BM_PngWrite(benchmark::State& state, const char* name)
{
    const BenchPicture& p = Picture(name);
    const auto path = std::filesystem::temp_directory_path() / ("quorrel-bench-" + std::string(name) + ".png");
    for (auto _ : state) {
        ImgPNG png;
        ImgDesc copy = p.desc;
        copy.fileName = path;
        if (!png.Write(&copy)) {
            state.SkipWithError(png.errorText.c_str());
            break;
        }
    }
    std::error_code ec;
    state.counters["fileSize"] = double(std::filesystem::file_size(path, ec));
    std::filesystem::remove(path, ec);
}

}  // namespace

BENCHMARK_CAPTURE(BM_DeflateCompress, pal16, "pal16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeflateCompress, mono, "mono")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeflateCompress, spectrum, "spectrum")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeflateCompress, rgb1mb, "rgb1mb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngWrite, pal16, "pal16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngWrite, mono, "mono")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngWrite, spectrum, "spectrum")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngWrite, rgb1mb, "rgb1mb")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
