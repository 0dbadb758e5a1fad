// quorrel-thumbnailer: writes a PNG thumbnail of a picture for desktop file
// managers (quorrel-thumbnailer -s SIZE IN OUT, as the .thumbnailer file
// calls it).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "app/ContainerOpen.h"
#include "app/OpenFlow.h"
#include "app/Thumbnail.h"
#include "core/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

// Returns 2, the exit code for wrong arguments, so main can pass it straight on; the help option
// prints the same text but drops this value.
int Usage()
{
    std::fprintf(stderr, "Usage: quorrel-thumbnailer [-s SIZE] [--max-pixels N] INPUT OUTPUT.png\n"
                         "Writes a PNG thumbnail of INPUT whose longest side is SIZE pixels (default 128).\n"
                         "Pictures of more than N pixels (default 268435456) are refused before decoding.\n");
    return 2;
}

// Refuses an output that is the input itself (by identity, so also through a
// link or another name) or that exists and is no regular file: a FIFO or a
// device is never replaced by a file. Returns the text, "" when it may be written.
std::string CheckOutput(const std::string& input, const std::string& output)
{
    // stat follows symbolic links, so a link is judged by the file it leads to.
    struct stat in = {}, out = {};
    // An output that cannot be looked up counts as writable here; if the reason is more than a
    // missing file, Create in Run has to report it.
    if (::stat(output.c_str(), &out) != 0)
        return {};
    // Device and inode together identify a file, whatever path led to it. This comes before the
    // type tests, so an input given twice gets this message even when it is a folder or a device.
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return "It is the input file itself";
    if (S_ISDIR(out.st_mode))
        return "It is a folder";
    if (!S_ISREG(out.st_mode))
        return "It is not a regular file";
    return {};
}

std::string SystemError(int error) { return std::error_code(error, std::generic_category()).message(); }

int Run(const std::string& input, const std::string& output, uint32_t size, uint64_t maxPixels)
{
    // Tested before anything is opened, so a refused output costs no decoding.
    if (std::string refused = CheckOutput(input, output); !refused.empty()) {
        std::fprintf(stderr, "%s: %s\n", output.c_str(), refused.c_str());
        return 1;
    }
    OpenedPicture picture;
    picture.shownColoursOnly = true;
    fs::path fullPath;
    OpenResult opened;
    // A disk image or archive shows its first picture.
    ContainerTarget target;
    // A container can fail in two ways: its listing carries an error, or no picture in it opens. A
    // path that names a member opens just that member, without falling back to the first picture.
    if (FindContainer(input, &target)) {
        if (!target.listing.error.empty())
            opened = {OpenStatus::Failed, target.listing.error};
        else if (!target.member.empty())
            opened = OpenContainerMember(target.listing, target.member, picture, maxPixels, kPictureTooLargeText);
        else if (OpenFirstPicture(target.listing, 0, 1, picture, maxPixels, kPictureTooLargeText) < 0)
            opened = {OpenStatus::Failed, NoPictureText(target.listing)};
    } else {
        opened = OpenPictureFile(input, fullPath, picture, maxPixels, kPictureTooLargeText);
    }
    // OpenFirstPicture reports by its return value, so after its success opened still has its
    // initial value, which must compare equal to Ok here.
    if (opened.status != OpenStatus::Ok) {
        // The conditional yields a temporary string in both cases; binding it to a const reference
        // keeps it alive to the end of the block.
        const std::string& text = opened.error.empty() ? std::string(kUnknownFormatText) : opened.error;
        std::fprintf(stderr, "%s: %s\n", input.c_str(), text.c_str());
        return 1;
    }
    uint32_t w = 0, h = 0;
    ThumbnailSize(picture.desc.width, picture.desc.height, picture.desc.aspectX, picture.desc.aspectY, size, &w, &h);
    // Must run before the reset below, because desc points to pixel buffers that the image owns.
    const RgbPicture thumbnail = ScaleShownPicture(picture.desc, w, h);
    picture.image.reset();  // the full-size picture is no longer needed
    AtomicFile file;
    std::string error;
    if (!file.Create(output)) {
        error = "Could not create file: " + SystemError(file.error());
    } else {
        // A system error on the file takes precedence over the text WriteRgbPng returns, and
        // Commit is reached only when neither is set, so a failed write is never committed.
        error = WriteRgbPng(thumbnail, file);
        if (file.error() != 0)
            error = "Could not write file: " + SystemError(file.error());
        else if (error.empty() && !file.Commit(true))
            error = "Could not write file: " + SystemError(file.error());
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The usage text spells out both defaults as numbers, so a change here has to be repeated
    // there.
    uint32_t size = 128;
    uint64_t maxPixels = kDefaultMaxPixels;
    std::string input, output;
    bool haveInput = false, haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-s" || a == "--max-pixels") && i + 1 < argc) {
            const char* word = argv[++i];
            char* end = nullptr;
            // strtoull sets errno on overflow but does not clear it on success, so an old value
            // would look like a failure.
            errno = 0;
            const unsigned long long n = std::strtoull(word, &end, 10);
            // The whole word must be a number: "128x" leaves end at the x. An empty word gives n =
            // 0, and a leading minus is refused because strtoull would wrap "-1" to 2^64 - 1. The
            // 4096 limit applies to -s alone.
            if (!end || *end || errno != 0 || n == 0 || word[0] == '-' || (a == "-s" && n > 4096))
                return Usage();
            if (a == "-s")
                size = uint32_t(n);
            else
                maxPixels = n;
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (!haveInput) {
            // The flag, not the string, records that the input was given: an empty first argument
            // keeps its place and is refused after the loop, instead of the output sliding into
            // it.
            input = a;
            haveInput = true;
        } else if (!haveOutput) {
            output = a;
            haveOutput = true;
        } else {
            return Usage();
        }
    }
    if (input.empty() || output.empty())
        return Usage();
    if (!InitQuorrelImageCore()) {
        std::fprintf(stderr, "quorrel-thumbnailer: the image core could not start\n");
        return 1;
    }
    InstallAtomicFileSignalCleanup();
    // Picture sizes come from the file, so running out of memory is an expected outcome and ends
    // with a message and code 1.
    try {
        return Run(input, output, size, maxPixels);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: Could not allocate memory\n", input.c_str());
        return 1;
    }
}
