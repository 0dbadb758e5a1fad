// Writes the benchmark pictures as PNG with PngWriter into a directory and
// prints one line per picture: name, file size in bytes, milliseconds.
// Picture files named after DIR are opened as the viewer opens them and
// written too, under their file names. --smallest writes in the smallest mode,
// on N threads with --threads N.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchPictures.h"
#include "app/OpenFlow.h"
#include "png/PngWriter.h"

int main(int argc, char** argv)
{
    const bool smallest = argc > 1 && std::string(argv[1]) == "--smallest";
    if (smallest) {
        --argc;
        ++argv;
    }
    unsigned threads = 1;
    if (argc > 2 && std::string(argv[1]) == "--threads") {
        threads = unsigned(std::max(1, std::atoi(argv[2])));
        argc -= 2;
        argv += 2;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--smallest] [--threads N] DIR [PICTURE...]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& name, const ImgDesc& desc) {
        ImgDesc copy = desc;
        copy.fileName = dir / (name + ".png");
        const auto start = std::chrono::steady_clock::now();
        if (const Status status = PngWriter(copy, PngOptions{smallest, threads}).Write(); !status.ok()) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), status.text().c_str());
            return false;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s %ju %.1f\n", name.c_str(), uintmax_t(std::filesystem::file_size(copy.fileName)), ms);
        return true;
    };
    for (const char* name : kBenchPictureNames) {
        BenchPicture p;
        MakeBenchPicture(name, p);
        if (!write(name, p.desc))
            return 1;
    }
    if (argc > 2 && !InitQuorrelImageCore())
        return 1;
    for (int i = 2; i < argc; ++i) {
        OpenedPicture picture;
        const OpenResult r = LoadPicture(std::filesystem::absolute(argv[i]), picture);
        if (r.status != OpenStatus::Ok) {
            std::fprintf(stderr, "%s: %s\n", argv[i], r.error.c_str());
            continue;
        }
        write(std::filesystem::path(argv[i]).filename().string(), picture.desc);
    }
    return 0;
}
