/*
 * Builds the inputs that the plugin tests share: pictures, containers, damaged files and a
 * colour-cycling picture. The expected pixels of the picture and container cases come from opening
 * the file, writing it with PngWriter and reading that PNG back, so a plugin is measured against
 * the converter itself. The functions that open pictures register the classes first. Files made
 * here go into the caller's temporary folder, so a case's path is good only while that folder
 * exists. A fixture that fails to open is reported as a test failure, whereas a corpus file that
 * does not open is just left out.
 */
#include "plugins/PluginCases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "app/OpenFlow.h"
#include "app/PictureFixtures.h"
#include "containers/ContainerFixtures.h"
#include "depack/TestPackers.h"
#include "png/PngWriter.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace plugintests {

namespace {

// The converter's PNG of the file at `path`, read back.
bool ConverterPixels(const fs::path& path, const fs::path& png, PictureCase& out)
{
    OpenedPicture picture;
    fs::path full;
    if (OpenPictureFile(path, full, picture).status != OpenStatus::Ok)
        return false;
    // The copy differs from the opened picture in its file name alone, so the writer gets the same
    // pixels, palette and aspect.
    ImgDesc target = picture.desc;
    target.fileName = png;
    if (!PngWriter(target).Write())
        return false;
    std::string error;
    const auto rgb = ReadPngRgb(png, &error);
    if (!rgb)
        return false;
    out.expected = *rgb;
    // An aspect below 1 is raised to 1. Tests multiply resolutions by these numbers, and a zero on
    // both sides would make any two resolutions look equal.
    out.aspectX = uint32_t(std::max(picture.desc.reducedAspectX, 1));
    out.aspectY = uint32_t(std::max(picture.desc.reducedAspectY, 1));
    // The same PNG name serves one picture after another, so the file goes once its pixels are in
    // memory.
    fs::remove(png);
    return true;
}

}  // namespace

std::vector<PictureCase> ConverterCases(const TempDir& dir)
{
    InitClassesOnce();
    std::vector<PictureCase> cases;
    for (const ManifestRow& row : ReadManifest()) {
        if (row.kind != "picture")
            continue;
        PictureCase c{row.path, CorpusDir() / row.path, {}, 1, 1};
        // A manifest row that the converter cannot open is dropped without a failure. Without a
        // corpus, the packed picture added below is the only case left, which is why the
        // CorpusPictures fixture skips on fewer than two.
        if (ConverterPixels(c.path, dir / "expected.png", c))
            cases.push_back(std::move(c));
    }
    // A packed picture: the plugins unpack it as the converter does.
    const std::vector<uint8_t> degas = MakeDegasPicture(0, DistinctPalette());
    PictureCase packed{"packed DEGAS picture", dir / "packed.pi1", {}, 1, 1};
    WriteFile(packed.path, testpack::PackIceFile(degas, 3));
    if (ConverterPixels(packed.path, dir / "expected.png", packed))
        cases.push_back(std::move(packed));
    else
        ADD_FAILURE() << "the packed fixture does not open";
    return cases;
}

std::vector<PictureCase> ContainerCases(const TempDir& dir)
{
    InitClassesOnce();
    const std::vector<uint8_t> degas = MakeDegasPicture(0, DistinctPalette());
    PictureCase picture{"", dir / "tree.pi1", {}, 1, 1};
    // The bare picture is run through the converter once, and its pixels serve for each container,
    // since they hold the same bytes.
    WriteFile(picture.path, degas);
    if (!ConverterPixels(picture.path, dir / "expected.png", picture)) {
        ADD_FAILURE() << "the DEGAS fixture does not open";
        return {};
    }
    // "ABOUT.TXT" comes first in the members' order: it is passed over.
    const std::vector<ArchiveFile> files = {{"ABOUT.TXT", {'h', 'e', 'l', 'l', 'o', '\n'}},
                                            {"PICS/TREE.PI1", degas}};
    std::vector<PictureCase> cases;
    // An empty path means that the container could not be made; it adds no case. The order of the
    // calls counts as well: the thumbnailer test takes entry 1, the MSA image.
    auto add = [&](const std::string& label, const fs::path& path) {
        if (!path.empty())
            cases.push_back({label, path, picture.expected, picture.aspectX, picture.aspectY});
    };
    // If the disk image cannot be made, both the ST and the MSA case are missing. The tests that
    // ask for seven cases then stop at that check.
    const fs::path st = dir / "DISK.ST";
    if (MakeMtoolsImage(st, files)) {
        add("ST disk image", st);
        // hmsa writes DISK.MSA beside it, from the same sectors.
        fs::copy_file(st, dir / "MSA.ST");
        add("MSA disk image", MakeMsa(dir / "MSA.ST"));
    }
    WriteFile(dir / "PICS.ZIP", WriteArchive("zip", false, files));
    add("ZIP archive", dir / "PICS.ZIP");
    WriteFile(dir / "PICS.7Z", WriteArchive("7zip", false, files));
    add("7-zip archive", dir / "PICS.7Z");
    WriteFile(dir / "PICS.TGZ", WriteArchive("ustar", true, files));
    add("tar archive through gzip", dir / "PICS.TGZ");
    // A raw gzip stream holds one file and no folder, so here there is no text file to pass over.
    WriteFile(dir / "TREE.PI1.gz", WriteArchive("raw", true, {{"x", degas}}));
    add("gzip stream", dir / "TREE.PI1.gz");
    // The LHA member's path is written with a backslash, unlike the slash in the other archives,
    // so the reader has to cope with both.
    WriteFile(dir / "PICS.LZH", StoredLha({{"ABOUT.TXT", files[0].bytes}, {"PICS\\TREE.PI1", degas}}));
    add("LHA archive", dir / "PICS.LZH");
    return cases;
}

std::vector<RefusedContainer> RefusedContainers(const TempDir& dir)
{
    const std::vector<uint8_t> degas = MakeDegasPicture(0, DistinctPalette());
    std::vector<RefusedContainer> cases;
    // An office document is a ZIP archive: whatever it holds, it is not ours.
    WriteFile(dir / "letter.docx", WriteArchive("zip", false, {{"word/TREE.PI1", degas}}));
    // With an empty error text the test of the shared plugin code stops after the first look and
    // does not try to open the file.
    cases.push_back({"ZIP archive named as a document", dir / "letter.docx", false, ""});
    WriteFile(dir / "TEXTS.ZIP", WriteArchive("zip", false, {{"README.TXT", {'h', 'i'}}}));
    cases.push_back({"ZIP archive without a picture", dir / "TEXTS.ZIP", true, "No picture found in TEXTS.ZIP"});
    // An MSA header whose tracks are missing: no sector can be read.
    const std::vector<uint8_t> msa = {0x0E, 0x0F, 0, 9, 0, 1, 0, 0, 0, 79};
    WriteFile(dir / "EMPTY.MSA", msa);
    cases.push_back({"MSA image without its tracks", dir / "EMPTY.MSA", true,
                     "The disk image's folder or allocation table cannot be read"});
    return cases;
}

std::vector<BrokenCase> BrokenCases()
{
    const std::vector<uint8_t> degas = MakeDegasPicture(0, DistinctPalette());
    const std::vector<uint8_t> packed = testpack::PackIceFile(degas, 3);
    std::vector<uint8_t> badResolution = degas;
    badResolution[1] = 7;  // no ST resolution
    std::vector<uint8_t> iff;
    // The FORM announces 400 bytes, but the file ends after 40: 20 bytes of chunk names and
    // lengths and 20 of picture header. The "cut short" case below keeps 24 of them, so just 4
    // bytes of the picture header are left.
    AppendText(iff, "FORM");
    AppendU32(iff, 400);
    AppendText(iff, "ILBMBMHD");
    AppendU32(iff, 20);
    iff.resize(iff.size() + 20, 0xFF);  // a header of 65535 x 65535 pixels in 255 planes, and no body
    // The bytes look random but are the same on each run, so a failure can be repeated. Byte 0 is
    // 0, and byte 1 is the low byte of 2654435761 >> 13 = 324027, which is 187.
    std::vector<uint8_t> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 2654435761u >> 13);
    // The names matter as much as the bytes, because the extension steers which format is tried. A
    // DEGAS file keeps 34 bytes, the resolution word and 16 colours, in front of its pixels, so
    // the second case has no pixels at all.
    return {
        {"empty file", "empty.pi1", {}},
        {"DEGAS header only", "short.pi1", std::vector<uint8_t>(degas.begin(), degas.begin() + 34)},
        {"DEGAS without a resolution", "bad.pi1", badResolution},
        {"packed file cut short", "cut.pi1", std::vector<uint8_t>(packed.begin(), packed.begin() + packed.size() / 2)},
        {"packed file without its end", "end.pi1", std::vector<uint8_t>(packed.begin(), packed.end() - 6)},
        {"ILBM without a body", "broken.iff", iff},
        {"ILBM header cut short", "cut.iff", std::vector<uint8_t>(iff.begin(), iff.begin() + 24)},
        {"noise named as a NEOchrome picture", "noise.neo", noise},
    };
}

CyclingCase MakeCyclingCase()
{
    const std::vector<DegasAnimation> ranges = {{0, 3, 2, 10}, {8, 12, 0, 20}};
    CyclingCase c;
    c.bytes = MakeDegasPicture(0, DistinctPalette(), &ranges);
    InitClassesOnce();
    // A later call opens into this same object, so finish with one CyclingCase before making the
    // next.
    static OpenedPicture picture;  // the cycle's colours refer to it
    const OpenResult opened =
        OpenPictureBytes("cycling.pi1", std::make_shared<const std::vector<uint8_t>>(c.bytes), picture);
    // The ASSERT macros need a function returning void, so a failure here is recorded and the
    // function goes on.
    EXPECT_EQ(opened.status, OpenStatus::Ok) << opened.error;
    EXPECT_TRUE(picture.animated());
    c.cycle = BuildCycleAnimation(picture.desc, picture.paletteState);
    for (const CycleFrame& f : c.cycle.frames) {
        // The frames of a cycle differ in their colours, not in their pixels. A copy of the
        // description is pointed at the frame's colours, which leaves the picture's own palette as
        // it was. The cast is needed because the description holds a plain pointer.
        ImgDesc shown = picture.desc;
        shown.palette = const_cast<uint32_t*>(f.colours.data());
        c.frames.push_back(DescToRgb(shown));
    }
    return c;
}

std::vector<uint8_t> HugePicture(uint16_t width, uint16_t height) { return SolidGemImg(width, height); }

// Returns text to put straight in front of a shell command; it ends in a space for that reason, or
// is empty when the build has no address sanitizer.
std::string SanitizerPreload()
{
#if defined(__SANITIZE_ADDRESS__)
    std::string libraries;
    for (const char* name : {"libasan.so", "libubsan.so"}) {
        const std::string command = std::string("g++ -print-file-name=") + name;
        if (std::FILE* p = popen(command.c_str(), "r")) {
            char line[4096] = {};
            if (std::fgets(line, sizeof line, p)) {
                std::string path = line;
                while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
                    path.pop_back();
                // When g++ does not find a library it prints the bare name back. A result without
                // a slash is therefore no path and is passed over.
                if (path.find('/') != std::string::npos)
                    libraries += (libraries.empty() ? "" : ":") + path;
            }
            pclose(p);
        }
    }
    // Leak checking is off because the host program's own leaks would make it exit with an error,
    // and the callers take a non-zero exit for a failure.
    return libraries.empty() ? std::string() : "LD_PRELOAD=" + libraries + " ASAN_OPTIONS=detect_leaks=0 ";
#else
    return {};
#endif
}

}  // namespace plugintests
