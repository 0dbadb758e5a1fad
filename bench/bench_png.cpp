// DeflateCompress and PngWriter::Write on four typical pictures; DeflateCompress
// beside zlib at level 9 on 1 MB of each kind of generated data and on the
// corpus pictures' image data, grouped by format. The counters give the
// compressed size (bytes) next to the time; bytes_per_second is of input.
// Chains/... times the chain walk the trees replaced on the same inputs; the
// default filter leaves it out (--benchmark_filter=Chains/ runs it).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchImageData.h"
#include "BenchPictures.h"
#include "png/Deflate.h"
#include "png/DeflateInputs.h"
#include "png/DeflateReference.h"
#include "png/PngWriter.h"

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
        if (!DeflateCompress(p.pixels.data(), uint32_t(p.pixels.size()), &out, &result).ok())
            state.SkipWithError("DeflateCompress failed");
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
        ImgDesc copy = p.desc;
        copy.fileName = path;
        if (const Status status = PngWriter(copy).Write(); !status.ok()) {
            state.SkipWithError(status.text().c_str());
            break;
        }
    }
    std::error_code ec;
    state.counters["fileSize"] = double(std::filesystem::file_size(path, ec));
    std::filesystem::remove(path, ec);
}

// One or more inputs compressed one after the other per iteration.
using Inputs = std::vector<std::vector<uint8_t>>;

void Report(benchmark::State& state, const Inputs& inputs, size_t output)
{
    size_t bytes = 0;
    for (const auto& in : inputs)
        bytes += in.size();
    state.counters["input"] = double(bytes);
    state.counters["output"] = double(output);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Each input compressed per iteration by `compress`, which returns the stream's size.
using Compressor = size_t (*)(const std::vector<uint8_t>&);

void BM_Compress(benchmark::State& state, const Inputs* inputs, Compressor compress)
{
    size_t output = 0;
    for (auto _ : state) {
        output = 0;
        for (const auto& in : *inputs)
            output += compress(in);
    }
    Report(state, *inputs, output);
}

size_t Ours(const std::vector<uint8_t>& in)
{
    ByteBuffer out;
    DeflateResult result;
    if (!DeflateCompress(in.data(), uint32_t(in.size()), &out, &result).ok())
        return 0;
    return result.byteCount;
}

// The chain walk the trees replaced (the tests' reference), for the record:
// it takes minutes on some inputs, so it runs only when asked for by name.
size_t Chains(const std::vector<uint8_t>& in)
{
    ByteBuffer out;
    DeflateResult result;
    if (!DeflateCompressByChains(in.data(), uint32_t(in.size()), &out, &result).ok())
        return 0;
    return result.byteCount;
}

size_t Zlib9(const std::vector<uint8_t>& in) { return Zlib9Size(in.data(), in.size()); }

void RegisterPair(const std::string& name, const Inputs* inputs)
{
    benchmark::RegisterBenchmark(("Deflate/ours/" + name).c_str(), BM_Compress, inputs, Ours)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Deflate/zlib9/" + name).c_str(), BM_Compress, inputs, Zlib9)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Chains/" + name).c_str(), BM_Compress, inputs, Chains)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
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

int main(int argc, char** argv)
{
    static std::vector<std::pair<std::string, Inputs>> sets;
    for (const auto kind : {DeflateInputKind::ShortRuns, DeflateInputKind::Noise, DeflateInputKind::Uniform,
                            DeflateInputKind::Text, DeflateInputKind::LongRuns, DeflateInputKind::Periodic})
        sets.push_back({DeflateInputName(kind), Inputs{MakeDeflateInput(kind, 1 << 20, 1)}});
    // Contrived, the worst ratio to zlib found so far: four-byte records
    // "xyz" + v, the values in the order 0, 255, 1, 254, ... (period 1 KB).
    // zlib stops at its first 258-byte match; the exact nearest longest
    // match meets every closer record whose value lies between.
    std::vector<uint8_t> zigzag;
    for (uint32_t k = 0; zigzag.size() < (1u << 20); ++k) {
        const uint8_t v = k & 1 ? uint8_t(255 - (k / 2) % 128) : uint8_t((k / 2) % 128);
        zigzag.insert(zigzag.end(), {'x', 'y', 'z', v});
    }
    sets.push_back({"zigzag_records", Inputs{std::move(zigzag)}});
    Inputs all;
    for (auto& [format, pictures] : CorpusImageDataByFormat()) {
        Inputs inputs;
        for (auto& p : pictures) {
            inputs.push_back(p.data);
            all.push_back(p.data);
        }
        sets.push_back({"corpus_" + format, std::move(inputs)});
    }
    if (!all.empty())
        sets.push_back({"corpus_all", std::move(all)});
    for (const auto& [name, inputs] : sets)
        RegisterPair(name, &inputs);
    std::vector<char*> args(argv, argv + argc);
    std::string filter = "--benchmark_filter=-Chains/";
    bool filtered = false;
    for (int i = 1; i < argc; ++i)
        filtered = filtered || std::string(argv[i]).rfind("--benchmark_filter", 0) == 0;
    if (!filtered)
        args.push_back(filter.data());
    argc = int(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
