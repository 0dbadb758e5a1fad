// Reading the corpus pictures through the plugins as a host program does,
// beside the converter's open path (OpenPictureFile) for the same pictures:
// QImageReader with the build's Qt plugin (this program is built once for
// Qt 6 and once for Qt 5), or gdk-pixbuf with a loader cache of the build's
// loader. items_per_second is pictures per second on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchImageData.h"
#include "app/OpenFlow.h"
#include "plugins/PluginPicture.h"

#if defined(QUORREL_BENCH_QT)
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#else
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace {

// The corpus pictures that the converter opens, grouped as the benchmarks
// take them: all, and the low-resolution DEGAS and NEOchrome pictures.
std::vector<std::filesystem::path> Pictures(bool lowResolutionOnly)
{
    std::vector<std::filesystem::path> files;
    InitQuorrelImageCore();
    for (const auto& picture : BenchCorpusPictures()) {
        const std::string ext = picture.path.extension().string();
        if (lowResolutionOnly && ext != ".pi1" && ext != ".PI1" && ext != ".neo" && ext != ".NEO")
            continue;
        OpenedPicture opened;
        std::filesystem::path full;
        if (OpenPictureFile(picture.path, full, opened).status == OpenStatus::Ok)
            files.push_back(picture.path);
    }
    return files;
}

const std::vector<std::filesystem::path>& Set(int64_t which)
{
    static const std::vector<std::filesystem::path> all = Pictures(false), low = Pictures(true);
    return which == 0 ? all : low;
}

void BM_ConverterOpen(benchmark::State& state)
{
    const auto& files = Set(state.range(0));
    int64_t opened = 0;
    for (auto _ : state)
        for (const auto& f : files) {
            OpenedPicture picture;
            std::filesystem::path full;
            if (OpenPictureFile(f, full, picture).status != OpenStatus::Ok) {
                state.SkipWithError(("cannot open " + f.string()).c_str());
                return;
            }
            benchmark::DoNotOptimize(picture.desc.indexedPixels);
            ++opened;
        }
    state.SetItemsProcessed(opened);
}

void BM_PluginRead(benchmark::State& state)
{
    const auto& files = Set(state.range(0));
    int64_t read = 0;
    for (auto _ : state)
        for (const auto& f : files) {
#if defined(QUORREL_BENCH_QT)
            QImageReader reader(QString::fromStdString(f.string()));
            QImage image;
            if (!reader.read(&image)) {
                state.SkipWithError(("cannot read " + f.string()).c_str());
                return;
            }
            benchmark::DoNotOptimize(image.constBits());
#else
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(f.c_str(), nullptr);
            if (!pixbuf) {
                state.SkipWithError(("cannot read " + f.string()).c_str());
                return;
            }
            benchmark::DoNotOptimize(gdk_pixbuf_read_pixels(pixbuf));
            g_object_unref(pixbuf);
#endif
            ++read;
        }
    state.SetItemsProcessed(read);
}

// The first look at a file of another format, which a host asks every
// plugin about when the extension names no reader: a 128 KiB head of a
// format without a signature (argument 0: noise), and of a PNG (1).
void BM_FirstLookForeign(benchmark::State& state)
{
    std::vector<uint8_t> head(quorrel_plugin::kFirstLookBytes);
    uint32_t x = 12345;
    for (uint8_t& b : head) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 23);
    }
    if (state.range(0) == 1)
        std::copy_n("\x89PNG\r\n\x1a\n", 8, head.begin());
    quorrel_plugin::StartCore();
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorrel_plugin::FirstLook(head, 5000000, "picture.dat"));
        ++n;
    }
    state.SetItemsProcessed(n);
}

}  // namespace

BENCHMARK(BM_FirstLookForeign)->Arg(0)->Arg(1);
// Argument 0: every corpus picture the converter opens; 1: the low-resolution DEGAS and NEOchrome ones.
BENCHMARK(BM_ConverterOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
#if defined(QUORREL_BENCH_QT)
    setenv("QT_PLUGIN_PATH", QUORREL_QT_PLUGIN_DIR, 1);
    QCoreApplication app(argc, argv);
#else
    const std::string cache = std::string(QUORREL_BENCH_BINARY_DIR) + "/bench-loaders.cache";
    const std::string query = std::string("'") + QUORREL_PIXBUF_QUERY_LOADERS + "' '" + QUORREL_PIXBUF_LOADER + "' > '" +
                              cache + "'";
    if (std::system(query.c_str()) != 0)
        return 1;
    setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), 1);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
