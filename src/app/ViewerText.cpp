/*
 * Turns numbers and records into the texts of the status bar, title, error box and two dialogs.
 * Almost every string passes through FormatText, whose limit caps one piece; an information field
 * built by appending is capped piece by piece, not as a whole. The grouped digits and the zoom
 * suffix are shared, so the status bar and the information fields word a size alike. The functions
 * keep no state between calls and work from their arguments, apart from the packer names and the
 * class table, which they read from elsewhere in the program.
 */
#include "app/ViewerText.h"

#include <cstdarg>
#include <cstdio>

#include "core/Atari.h"
#include "core/ImgClasses.h"
#include "depack/Depack.h"

std::string FormatText(size_t limit, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // A vsnprintf call uses up its va_list, so the measuring pass runs on a copy and args is still
    // fresh for the writing pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // A length of 0 is an empty text and a negative one a formatting error; both return an empty
    // string.
    if (n > 0) {
        // The extra place holds the NUL that vsnprintf writes; the last resize drops it. With n 40
        // and limit 31, 41 places are made and 31 characters kept.
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(size_t(n) < limit ? size_t(n) : limit);
    }
    va_end(args);
    return text;
}

std::string FormatGroupedNumber(uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one at i = 1
        // (6 left) and i = 4 (3 left). The test for i = 0 keeps 123 from becoming ",123".
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// Going through double keeps size * zoom from wrapping in 32 bits. A size of 25 at zoom 50 gives
// 12.5, returned as 12.
uint32_t ZoomedSize(uint32_t size, uint32_t zoom) { return uint32_t(double(size) * (double(zoom) * 0.01)); }

std::string ZoomSuffix(uint32_t width, uint32_t height, uint32_t zoom)
{
    if (zoom == 100)
        return {};
    // The fixed characters take 17 of the 31, which leaves 14 digits for the two sizes together.
    return FormatText(31, "  (zoomed to %lu x %lu)", (unsigned long)ZoomedSize(width, zoom),
                      (unsigned long)ZoomedSize(height, zoom));
}

std::string StatusPartSize(uint32_t width, uint32_t height, uint32_t shownUniqueColours, uint32_t zoom)
{
    return FormatText(259, "%u x %u x %s%s", width, height, FormatGroupedNumber(shownUniqueColours).c_str(),
                      ZoomSuffix(width, height, zoom).c_str());
}

std::string StatusPartFileSize(uint32_t fileSize)
{
    return FormatText(259, "%s bytes", FormatGroupedNumber(fileSize).c_str());
}

std::string StatusPartAnimation(uint32_t numberOfPalettes, bool animationsOn)
{
    const bool animated = numberOfPalettes > 1;
    // The shared tail "nimated" completes either "A" or "Non-a". One palette has nothing to cycle,
    // so "(stopped)" is added only to animated pictures.
    return FormatText(259, "%snimated%s", animated ? "A" : "Non-a", animated && !animationsOn ? " (stopped)" : "");
}

std::string StatusPartFrame(uint32_t index, uint32_t count, bool playing)
{
    return FormatText(259, "Frame %u of %u%s", index + 1, count, playing ? "" : " (stopped)");
}

std::string StatusPartAspect(int32_t aspectX, int32_t aspectY)
{
    return FormatText(259, "%ld : %ld aspect ratio", long(aspectX), long(aspectY));
}

std::string WindowTitle(const std::string& fileNamePart)
{
    return FormatText(2047, "%s - %s", kProgramName, fileNamePart.c_str());
}

std::string ErrorBoxText(const std::string& fileName, const std::string& messageWithStop)
{
    // Without a file name the empty lines are left out too, and substr applies the same 4095 limit
    // as the formatted case.
    if (fileName.empty())
        return messageWithStop.substr(0, 4095);
    return FormatText(4095, "%s\n\n\n%s", fileName.c_str(), messageWithStop.c_str());
}

#ifndef QUORREL_VERSION
#define QUORREL_VERSION "unknown"
#endif
#ifndef QUORREL_BUILD_DATE
// The fallback is the day this file was compiled, written the compiler's way, as in "Dec 26 2026".
#define QUORREL_BUILD_DATE __DATE__
#endif

// The processor is picked by the compiler's target macros, so a 32-bit x86 build says "x86" on a
// 64-bit machine too.
std::string VersionLine()
{
#if defined(__x86_64__)
    const char* architecture = "x86-64";
#elif defined(__i386__)
    const char* architecture = "x86";
#elif defined(__aarch64__)
    const char* architecture = "arm64";
#elif defined(__arm__)
    const char* architecture = "arm";
#elif defined(__riscv)
    const char* architecture = "riscv";
#else
    const char* architecture = "unknown processor";
#endif
    return FormatText(255, "Version %s (%s) of %s", QUORREL_VERSION, architecture, QUORREL_BUILD_DATE);
}

std::string AboutHeading() { return FormatText(1023, "%s\n%s", kProgramName, VersionLine().c_str()); }

std::string AboutNotice()
{
    return "A viewer for Atari ST, Amiga and Falcon pictures.\n"
           "Free software; use it, share it, enjoy the colours.";
}

std::vector<std::string> AboutClassLines()
{
    const char* const format = "Tovrin's %s class %u.%02u";
    std::vector<std::string> lines;
    lines.push_back(FormatText(255, format, "Img", 4u, 7u));
    lines.push_back(FormatText(255, format, "ImgGeneric", 1u, 40u));
    lines.emplace_back();
    const char* displayName = nullptr;
    const char* pattern = nullptr;
    const char* className = nullptr;
    uint32_t version = 0;
    // Runs from index 0 until the table reports no entry. The version holds the major number in
    // its upper 16 bits and the minor in its lower 16: 0x00010005 prints as 1.05.
    for (uint32_t i = 0; GetImgClassEntry(i, &displayName, &pattern, &className, &version); ++i)
        lines.push_back(FormatText(255, format, className ? className : "", version >> 16, version & 0xFFFFu));
    return lines;
}

// Element i belongs to row i of kInfoRows, and InformationDialog pairs the two by index alone, so
// a change of order must be made in both.
std::array<std::string, 11> ImageInformationFields(const InfoInputs& in)
{
    std::array<std::string, 11> f;
    f[0] = in.fileNamePart;
    f[1] = in.fullPath;
    // A packer number past the table takes entry 0 instead of reading beyond the end.
    f[2] = PackerNames[in.packer < kPackerCount ? in.packer : 0];

    f[3] = FormatText(1023, "%s bytes", FormatGroupedNumber(in.fileSize).c_str());
    if (in.packer != 0)
        f[3] += FormatText(1023, "  (unpacked: %s bytes)", FormatGroupedNumber(in.unpackedSize).c_str());

    f[4] = FormatText(1023, "%ld : %ld", long(in.aspectX), long(in.aspectY));
    // The reduced ratio appears only when its X differs from the full one: 10 : 10 reduced to 1 :
    // 1 reads "10 : 10  (1 : 1)".
    if (in.reducedAspectX != in.aspectX)
        f[4] += FormatText(1023, "  (%ld : %ld)", long(in.reducedAspectX), long(in.reducedAspectY));

    f[5] = ResolutionTypeName(in.resolutionType);

    f[6] = FormatText(1023, "%u x %u", in.width, in.height);
    f[6] += ZoomSuffix(in.width, in.height, in.zoom);

    f[7] = FormatText(1023, "%s%s", FormatGroupedNumber(in.shownUniqueColours).c_str(),
                      in.greyscale ? "  (greyscale)" : "");

    // Shifting a 64-bit value by 64 or more is undefined, hence the guard. 8 bits give 256
    // colours, 24 give 16,777,216.
    const uint64_t colours = in.paletteBits < 64 ? uint64_t(1) << in.paletteBits : 0;
    f[8] = FormatText(1023, "%s colours  (%u bit%s per pixel)", FormatGroupedNumber(colours).c_str(),
                      unsigned(in.paletteBits), in.paletteBits == 1 ? "" : "s");

    f[9] = FormatText(1023, "%u", in.numberOfPalettes);
    if (in.numberOfPalettes > 1)
        f[9] += FormatText(1023, "  (animated; %u colour range%s%s)", in.rangeCount, in.rangeCount == 1 ? "" : "s",
                           in.animationsOn ? "" : "; stopped");

    f[10] = FormatText(1023, "Img%s", in.classCode.c_str());
    if (!in.classDescription.empty())
        f[10] += FormatText(1023, " -- %s", in.classDescription.c_str());
    // -1 stands for no raw palette; other indexes count from 0 and are shown from 1, so index 0
    // reads "Palette 1".
    if (in.rawPaletteIndex != -1)
        f[10] += FormatText(1023, " -- Palette %lu", (unsigned long)(uint32_t(in.rawPaletteIndex) + 1));
    return f;
}
