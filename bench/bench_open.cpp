// The whole open path of a picture as the viewer and the converter take it
// (class choice, Read, palette steps: LoadPicture), over the corpus's
// low-resolution DEGAS and NEOchrome pictures, files read from disk each
// time. items_per_second is pictures per second on one core.
#include <benchmark/benchmark.h>

#include <string>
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

void BM_OpenLowResolution(benchmark::State& state)
{
    static const std::vector<std::filesystem::path> files = LowResolutionPictures();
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

}  // namespace

BENCHMARK(BM_OpenLowResolution)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
