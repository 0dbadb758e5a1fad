// The whole open path of a picture as the viewer and the converter take it
// (class choice, Read, palette steps: LoadPicture), over the corpus's
// low-resolution DEGAS and NEOchrome pictures, files read from disk each
// time. items_per_second is pictures per second on one core. The second
// benchmark opens copies of the same files in folders of other name lengths:
// the heap's layout, and with it how often glibc grows and trims the heap
// around the per-picture buffers, used to depend on such details.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "BenchImageData.h"
#include "app/OpenFlow.h"

namespace {

std::vector<std::filesystem::path> LowResolutionPictures()
{
    std::vector<std::filesystem::path> files;
    for (const auto& picture : BenchCorpusPictures()) {
        const std::string ext = picture.path.extension().string();
        if (ext == ".pi1" || ext == ".PI1" || ext == ".neo" || ext == ".NEO")
            files.push_back(picture.path);
    }
    return files;
}

// Copies of the pictures in a folder whose name is `nameLength` characters
// long, below one removed at exit.
std::vector<std::filesystem::path> CopiedPictures(size_t nameLength)
{
    namespace fs = std::filesystem;
    static const fs::path top = fs::temp_directory_path() / ("quorrel-bench-open-" + std::to_string(::getpid()));
    static const struct Remover {
        ~Remover()
        {
            std::error_code ignored;
            std::filesystem::remove_all(top, ignored);
        }
    } remover;
    const fs::path folder = top / std::string(nameLength, 'f');
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::vector<fs::path> copies;
    for (const auto& f : LowResolutionPictures()) {
        const fs::path to = folder / f.filename();
        if (fs::copy_file(f, to, fs::copy_options::overwrite_existing, ec))
            copies.push_back(to);
    }
    return copies;
}

void OpenAll(benchmark::State& state, const std::vector<std::filesystem::path>& files)
{
    if (files.empty() || !InitQuorrelImageCore()) {
        state.SkipWithError("no corpus");
        return;
    }
    int64_t opened = 0;
    for (auto _ : state)
        for (const auto& f : files) {
            OpenedPicture picture;
            if (LoadPicture(f, picture).status != OpenStatus::Ok) {
                state.SkipWithError(("cannot open " + f.string()).c_str());
                return;
            }
            benchmark::DoNotOptimize(picture.desc.indexedPixels);
            ++opened;
        }
    state.counters["pictures"] = double(files.size());
    state.SetItemsProcessed(opened);
}

void BM_OpenLowResolution(benchmark::State& state)
{
    static const std::vector<std::filesystem::path> files = LowResolutionPictures();
    OpenAll(state, files);
}

// The argument is the length of the folder's name.
void BM_OpenLowResolutionElsewhere(benchmark::State& state)
{
    const std::vector<std::filesystem::path> files = CopiedPictures(size_t(state.range(0)));
    OpenAll(state, files);
}

}  // namespace

BENCHMARK(BM_OpenLowResolution)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenLowResolutionElsewhere)->Unit(benchmark::kMicrosecond)->Arg(1)->Arg(24)->Arg(64);

BENCHMARK_MAIN();
