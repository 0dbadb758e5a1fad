// Reading the corpus pictures through the plugins as a host program does,
// beside the converter's open path (OpenPictureFile) for the same pictures:
// QImageReader with the build's Qt plugin (this program is built once for
// Qt 6 and once for Qt 5), or gdk-pixbuf with a loader cache of the build's
// loader. items_per_second is pictures per second on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchImageData.h"
#include "app/DesktopFiles.h"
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

double Least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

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

// The same open from the file's bytes in memory (OpenPictureBytes), which
// the plugins call: the file read into a buffer first, as a host hands it over.
void BM_ConverterOpenBytes(benchmark::State& state)
{
    const auto& files = Set(state.range(0));
    int64_t opened = 0;
    for (auto _ : state)
        for (const auto& f : files) {
            auto bytes = std::make_shared<std::vector<uint8_t>>(std::filesystem::file_size(f));
            if (std::FILE* file = std::fopen(f.c_str(), "rb")) {
                bytes->resize(std::fread(bytes->data(), 1, bytes->size(), file));
                std::fclose(file);
            }
            OpenedPicture picture;
            if (OpenPictureBytes(f, bytes, picture).status != OpenStatus::Ok) {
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
// format without a signature (argument 0: noise), of a PNG (1), and of a
// ZIP archive under another extension, as office documents are (2).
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
    if (state.range(0) == 2)
        std::copy_n("PK\x03\x04", 4, head.begin());
    const char* name = state.range(0) == 2 ? "letter.docx" : "picture.dat";
    quorrel_plugin::StartCore();
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorrel_plugin::FirstLook(head, 5000000, name));
        ++n;
    }
    state.SetItemsProcessed(n);
}

#if !defined(QUORREL_BENCH_QT)
// The loader alone, as a program that knows the type feeds it (Eye of GNOME
// takes the type from GIO): the file's bytes into a loader of our type,
// without gdk-pixbuf's MIME sniffing, which new_from_file does for every file.
void BM_PluginLoaderByType(benchmark::State& state)
{
    const auto& files = Set(state.range(0));
    int64_t read = 0;
    std::vector<uint8_t> bytes;
    for (auto _ : state)
        for (const auto& f : files) {
            bytes.clear();
            if (std::FILE* file = std::fopen(f.c_str(), "rb")) {
                uint8_t block[65536];
                for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
                    bytes.insert(bytes.end(), block, block + n);
                std::fclose(file);
            }
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("quorrel", nullptr);
            const bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                            gdk_pixbuf_loader_close(loader, nullptr) && gdk_pixbuf_loader_get_pixbuf(loader);
            if (!ok && f.string().find("/RAW/") == std::string::npos) {
                g_object_unref(loader);
                state.SkipWithError(("cannot read " + f.string()).c_str());
                return;
            }
            g_object_unref(loader);
            ++read;
        }
    state.SetItemsProcessed(read);
}
BENCHMARK(BM_PluginLoaderByType)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Least);
#endif

}  // namespace

BENCHMARK(BM_FirstLookForeign)->Arg(0)->Arg(1)->Arg(2);
// Argument 0: every corpus picture the converter opens; 1: the low-resolution DEGAS and NEOchrome ones.
// On a shared machine the least of several repetitions is the figure to compare.
BENCHMARK(BM_ConverterOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_ConverterOpenBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_PluginRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Least);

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
    // gdk-pixbuf chooses the loader by the file's MIME type: the build's types.
    const std::filesystem::path share = std::filesystem::path(QUORREL_BENCH_BINARY_DIR) / "share";
    std::filesystem::create_directories(share / "mime/packages");
    InitQuorrelImageCore();
    std::ofstream(share / "mime/packages/quorrel.xml") << MimeInfoXml();
    if (std::system(("update-mime-database '" + (share / "mime").string() + "' >/dev/null 2>&1").c_str()) != 0)
        return 1;
    setenv("XDG_DATA_DIRS", (share.string() + ":/usr/local/share:/usr/share").c_str(), 1);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
