#include <cctype>
#include <cerrno>
#include <new>
#include <cstdio>
#include <functional>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/ContainerOpen.h"
#include "app/CycleAnimation.h"
#include "app/ExportFrames.h"
#include "app/FrameAnimation.h"
#include "app/OpenFlow.h"
#include "cli/Convert.h"
#include "core/AtomicFile.h"
#include "depack/Depack.h"
#include "png/GifWriter.h"
#include "png/PngWriter.h"

namespace fs = std::filesystem;

namespace {

// The error line of one file; like the viewer's error box, the message gets a
// full stop.
JobResult Failure(const std::string& input, const std::string& message)
{
    return {false, {}, ForTerminal(input) + ": " + ForTerminal(message) + ".\n"};
}

// What a failed allocation outside the image core says, like the core's own.
constexpr const char* kNoMemoryText = "Could not allocate memory";

std::string SystemError(int error) { return std::error_code(error, std::generic_category()).message(); }

// The output of --unpack on this thread: the first depack writes it straight
// from the depacker's buffer, so that the unpacked bytes are never held twice.
struct UnpackCapture {
    std::filesystem::path output;
    bool force = false;
    bool captured = false;
    std::string packerName;
    uint32_t size = 0;
    std::string error;  // the output's write failure, "" when written
};
thread_local UnpackCapture* t_unpackCapture = nullptr;

void CaptureUnpackedData(const char* packerName, const uint8_t* data, uint32_t size)
{
    // Trial reads of a tie depack the file again; the bytes are the same.
    if (t_unpackCapture && !t_unpackCapture->captured) {
        UnpackCapture& capture = *t_unpackCapture;
        capture.packerName = packerName ? packerName : "";
        capture.size = size;
        capture.captured = true;
        capture.error = WriteOutputFile(capture.output, capture.force, [&](AtomicFile& file) {
            file.Write(data, size);
            return std::string();
        });
    }
}

// The viewer's open up to the shown picture. Returns the error text, "" on
// success; `status` receives the open's outcome (an unknown format may come
// with the image core's own text, a depacker's message for example).
// An inner picture opens from its container's listing; its full name is the
// container's absolute name with the inner path.
std::string OpenInput(const ConvertOptions& options, const std::string& input, fs::path& fullPath,
                      OpenedPicture& picture, const InnerPicture* inner, OpenStatus* status = nullptr)
{
    OpenResult result;
    if (inner) {
        std::error_code ec;
        fullPath = (fs::absolute(inner->container, ec).lexically_normal() / inner->member);
        result = OpenContainerMember(*inner->listing, inner->member, picture, options.maxPixels, kPictureTooLargeText);
    } else {
        result = OpenPictureFile(input, fullPath, picture, options.maxPixels, kPictureTooLargeText);
    }
    if (status)
        *status = result.status;
    if (result.status == OpenStatus::UnknownFormat && result.error.empty())
        return kUnknownFormatText;
    return result.error;
}

// Refuses an output that would replace the input file itself, even with -f.
bool IsSameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

JobResult CheckOutput(const ConvertOptions& options, const std::string& input, const fs::path& output)
{
    std::error_code ec;
    if (IsSameFile(input, output))
        return Failure(input, output.string() + " is the input file itself");
    // "out/" or an existing folder names no file to write.
    if (!output.empty() && (output.string().back() == '/' || fs::is_directory(output, ec)))
        return Failure(input, output.string() + " is a folder");
    if (!options.force && fs::exists(fs::symlink_status(output, ec)))
        return Failure(input, output.string() + " already exists (use -f to overwrite)");
    // -f replaces files, never a device or a pipe (-o /dev/null as root
    // would otherwise put a plain file in its place).
    const fs::file_status existing = fs::status(output, ec);
    if (fs::exists(existing) && !fs::is_regular_file(existing) && !fs::is_directory(existing))
        return Failure(input, output.string() + " is not a regular file");
    return {true, {}, {}};
}

// Writes the opened picture's PNG through `write` (a still picture or an
// animation) into the output, checked and committed like every output.
// Returns the failure, or a success with the "IN -> OUT" line and `details`.
JobResult WritePngOutput(const ConvertOptions& options, const std::string& input, const fs::path& output,
                         const OpenedPicture& picture, const std::string& details,
                         const std::function<Status(PngWriter&, AtomicFile&, ImgDesc& written)>& write)
{
    const std::string error = WriteOutputFile(output, options.force, [&](AtomicFile& file) {
        ImgDesc copy = picture.desc;
        copy.fileName = output;
        PngWriter png(copy, PngOptions{options.smallest, options.threadsPerFile});
        if (const Status status = write(png, file, copy); !status.ok())
            return "Saving " + output.string() + " failed: " + status.text();
        return std::string();
    });
    if (!error.empty())
        return Failure(input, error);
    JobResult done{true, {}, {}};
    if (!options.quiet)
        done.out = ForTerminal(input) + " -> " + ForTerminal(output.string()) + details + "\n";
    return done;
}

// Checks the output, then opens the input. Returns a failure, or ok.
JobResult OpenForOutput(const ConvertOptions& options, const std::string& input, const fs::path& output,
                        OpenedPicture& picture, const InnerPicture* inner)
{
    if (JobResult check = CheckOutput(options, input, output); !check.ok)
        return check;
    fs::path fullPath;
    if (std::string error = OpenInput(options, input, fullPath, picture, inner); !error.empty())
        return Failure(input, error);
    return {true, {}, {}};
}

JobResult Convert(const ConvertOptions& options, const std::string& input, const fs::path& output,
                  const InnerPicture* inner)
{
    OpenedPicture picture;
    if (JobResult opened = OpenForOutput(options, input, output, picture, inner); !opened.ok)
        return opened;
    return WritePngOutput(options, input, output, picture, "",
                          [](PngWriter& png, AtomicFile& file, ImgDesc&) { return png.WriteTo(file); });
}

// The line that tells how far a bounded export went.
std::string CappedNote(const std::string& input, const std::string& whole, size_t frames, uint64_t durationMs)
{
    return ForTerminal(input) + ": " + whole + "; the animation stops after " + std::to_string(frames) +
           " frames and " + std::to_string(durationMs) + " ms.\n";
}

// The frames of an animation as an animated PNG, with the file's delays and
// loop count, within the export's limits.
JobResult AnimateFrames(const ConvertOptions& options, const std::string& input, const fs::path& output,
                        OpenedPicture& picture)
{
    Img& image = *picture.image;
    PngWriter::FramesWritten written;
    JobResult done = WritePngOutput(options, input, output, picture, "",
                                    [&](PngWriter& png, AtomicFile& file, ImgDesc& shown) {
                                        return png.WriteFramesTo(FrameSequenceOf(image, shown), file, &written);
                                    });
    if (!done.ok)
        return done;
    if (!options.quiet) {
        done.out.pop_back();
        done.out += " (" + std::to_string(written.frames) + " frames, " + std::to_string(written.durationMs) + " ms)\n";
    }
    if (written.capped)
        done.err = CappedNote(input, "The animation has " + std::to_string(image.FrameCount()) + " frames",
                              written.frames, written.durationMs);
    return done;
}

// Each frame as a PNG of its own: pic.000.png, pic.001.png ... The frames
// written are bounded as the animated PNG's are: at most kAnimationMaxFrames
// of them and kAnimationMaxPixels pixels together (frame 0 always).
JobResult Frames(const ConvertOptions& options, const std::string& input, const fs::path& output,
                 const InnerPicture* inner)
{
    fs::path fullPath;
    OpenedPicture picture;
    if (std::string error = OpenInput(options, input, fullPath, picture, inner); !error.empty())
        return Failure(input, error);
    Img& image = *picture.image;
    const uint64_t framePixels = uint64_t(picture.desc.width) * picture.desc.height;
    uint32_t count = 0;
    uint64_t durationMs = 0;
    for (uint32_t i = 0; i < image.FrameCount(); ++i) {
        if (i > 0 && (i >= kAnimationMaxFrames || (uint64_t(i) + 1) * framePixels > kAnimationMaxPixels))
            break;
        const fs::path frame = FramePathFor(output, i);
        if (JobResult check = CheckOutput(options, input, frame); !check.ok)
            return check;
        if (const Status shown = ShowAnimationFrame(image, picture.desc, i); !shown.ok())
            return Failure(input, "Read failed: " + shown.text());
        JobResult one = WritePngOutput(options, input, frame, picture, "",
                                       [](PngWriter& png, AtomicFile& file, ImgDesc&) { return png.WriteTo(file); });
        if (!one.ok)
            return one;
        ++count;
        durationMs += HasFrames(&image) ? BoundedFrameDelayMs(image.FrameDelayMs(i)) : 0;
    }
    JobResult done{true, {}, {}};
    if (!options.quiet)
        done.out = ForTerminal(input) + " -> " + ForTerminal(FramePathFor(output, 0).string()) +
                   (count > 1 ? " ... " + ForTerminal(FramePathFor(output, count - 1).string()) : std::string()) +
                   " (" + std::to_string(count) + (count == 1 ? " frame)\n" : " frames)\n");
    if (count < image.FrameCount())
        done.err = CappedNote(input, "The animation has " + std::to_string(image.FrameCount()) + " frames", count,
                              durationMs);
    return done;
}

// The picture's colour cycling as an animated PNG, as long as one full cycle
// of all its ranges together (within the time and frame limits).
JobResult Animate(const ConvertOptions& options, const std::string& input, const fs::path& output,
                  const InnerPicture* inner)
{
    OpenedPicture picture;
    if (JobResult opened = OpenForOutput(options, input, output, picture, inner); !opened.ok)
        return opened;
    if (HasFrames(picture.image.get()))
        return AnimateFrames(options, input, output, picture);
    const CycleAnimation animation = BuildCycleAnimation(picture.desc, picture.paletteState);
    if (animation.frames.empty() || !picture.desc.indexedPixels)
        return Failure(input, "The picture has no colour cycling");
    std::vector<PngWriter::AnimationFrame> frames;
    for (const CycleFrame& f : animation.frames)
        frames.push_back({f.delayMs, f.colours.data()});
    JobResult done = WritePngOutput(
        options, input, output, picture,
        " (" + std::to_string(animation.frames.size()) + " frames, " + std::to_string(animation.durationMs) + " ms)",
        [&](PngWriter& png, AtomicFile& file, ImgDesc&) { return png.WriteAnimationTo(frames, file); });
    if (done.ok && animation.capped)
        done.err = CappedNote(input, "The full cycle lasts " + std::to_string(animation.fullCycleMs) + " ms",
                              animation.frames.size(), animation.durationMs);
    return done;
}

// An animation's frames, or else one full colour cycle, or else the still
// picture, as a GIF file.
JobResult Gif(const ConvertOptions& options, const std::string& input, const fs::path& output,
              const InnerPicture* inner)
{
    OpenedPicture picture;
    if (JobResult opened = OpenForOutput(options, input, output, picture, inner); !opened.ok)
        return opened;
    PngWriter::FramesWritten written;
    std::string cappedNote;
    const std::string error = WriteOutputFile(output, options.force, [&](AtomicFile& file) {
        ImgDesc copy = picture.desc;
        copy.fileName = output;
        const ExportFrames frames(picture.image.get(), copy, &picture.paletteState);
        GifWriter gif(copy);
        if (const Status status = gif.WriteFramesTo(frames.sequence(), file, &written); !status.ok())
            return "Saving " + output.string() + " failed: " + status.text();
        if (frames.cycling() && frames.cycle().capped)
            cappedNote = "The full cycle lasts " + std::to_string(frames.cycle().fullCycleMs) + " ms";
        else if (written.capped)
            cappedNote = "The animation has " + std::to_string(picture.image->FrameCount()) + " frames";
        return std::string();
    });
    if (!error.empty())
        return Failure(input, error);
    JobResult done{true, {}, {}};
    if (!options.quiet)
        done.out = ForTerminal(input) + " -> " + ForTerminal(output.string()) +
                   (written.frames > 1 ? " (" + std::to_string(written.frames) + " frames, " +
                                             std::to_string(written.durationMs) + " ms)"
                                       : std::string()) +
                   "\n";
    if (!cappedNote.empty())
        done.err = CappedNote(input, cappedNote, written.frames, written.durationMs);
    return done;
}

JobResult Info(const ConvertOptions& options, const std::string& input, const InnerPicture* inner)
{
    fs::path fullPath;
    OpenedPicture picture;
    if (std::string error = OpenInput(options, input, fullPath, picture, inner); !error.empty()) {
        JobResult failed = Failure(input, error);
        // A JSON reader gets one line per input, failures included.
        if (options.json)
            failed.out = DescribeFailure(input, error + ".");
        return failed;
    }
    return {true, DescribePicture(input, fullPath, picture, options.json, inner), {}};
}

JobResult Unpack(const ConvertOptions& options, const std::string& input, const fs::path& output,
                 const InnerPicture* inner)
{
    if (JobResult check = CheckOutput(options, input, output); !check.ok)
        return check;
    UnpackCapture capture;
    capture.output = output;
    capture.force = options.force;
    t_unpackCapture = &capture;
    fs::path fullPath;
    OpenedPicture picture;
    OpenStatus status = OpenStatus::Ok;
    const std::string openError = OpenInput(options, input, fullPath, picture, inner, &status);
    t_unpackCapture = nullptr;
    // The unpacked bytes are wanted whether or not they hold a known picture;
    // only a failed depack (reported with its text) or a missing file, or no
    // packer at all, leaves nothing to write.
    if (!capture.captured) {
        const bool coreText = status == OpenStatus::UnknownFormat && openError != kUnknownFormatText;
        if (coreText || status == OpenStatus::NoFile)
            return Failure(input, openError);
        return Failure(input, "This file is not packed");
    }
    if (!capture.error.empty())
        return Failure(input, capture.error);
    JobResult done{true, {}, {}};
    if (!options.quiet)
        done.out = ForTerminal(input) + " -> " + ForTerminal(output.string()) + " (" + std::to_string(capture.size) +
                   " bytes, " + capture.packerName + ")\n";
    return done;
}

}  // namespace

void InstallUnpackCapture()
{
    UnpackedDataCallback = CaptureUnpackedData;
}

fs::path OutputPathFor(const ConvertOptions& options, const fs::path& input, const InnerPicture* inner)
{
    if (!options.output.empty())
        return options.output;
    // Inside a container: the container's stem becomes a folder, and the
    // inner path (cleaned by the container layer: no "..", nothing absolute)
    // goes below it, nested containers as folders of their own.
    fs::path base = input.parent_path(), relative = input.filename();
    if (inner) {
        const fs::path container = inner->container;
        base = container.parent_path();
        relative = container.stem();
        for (const ContainerMember& m : inner->listing->members)
            if (m.path == inner->member)
                relative /= m.folderPath;
    }
    fs::path name = relative;
    if (options.mode == ConvertMode::Unpack)
        name.replace_extension(".unpacked" + relative.extension().string());
    else if (options.mode == ConvertMode::Gif)
        name.replace_extension(".gif");
    else
        name.replace_extension(".png");
    return options.outputDir.empty() ? base / name : fs::path(options.outputDir) / name;
}

fs::path FramePathFor(const fs::path& output, uint32_t index)
{
    char number[16];
    std::snprintf(number, sizeof number, ".%03u.png", unsigned(index));
    fs::path name = output;
    name.replace_extension();
    name += number;
    return name;
}

JobResult RunJob(const ConvertOptions& options, const std::string& input, const fs::path& output,
                 const InnerPicture* inner)
{
    // One file's trouble (an allocation that fails, say) must not end the batch.
    try {
        switch (options.mode) {
        case ConvertMode::Info:
            return Info(options, input, inner);
        default:
            break;
        }
        // The folders an inner picture's output goes into.
        if (inner && options.output.empty() && !output.parent_path().empty()) {
            std::error_code ec;
            fs::create_directories(output.parent_path(), ec);
            if (ec)
                return Failure(input, "Cannot create " + output.parent_path().string() + ": " + ec.message());
        }
        switch (options.mode) {
        case ConvertMode::Unpack:
            return Unpack(options, input, output, inner);
        case ConvertMode::Animate:
            return Animate(options, input, output, inner);
        case ConvertMode::Frames:
            return Frames(options, input, output, inner);
        case ConvertMode::Gif:
            return Gif(options, input, output, inner);
        default:
            break;
        }
        return Convert(options, input, output, inner);
    } catch (const std::bad_alloc&) {
        return Failure(input, kNoMemoryText);
    } catch (const std::exception& e) {
        return Failure(input, e.what());
    }
}

std::string ForTerminal(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            static const char digits[] = "0123456789abcdef";
            shown += "\\x";
            shown += digits[u >> 4];
            shown += digits[u & 15];
        }
    }
    return shown;
}

bool ParseSize(const std::string& text, uint64_t* bytes)
{
    size_t i = 0;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = uint64_t(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (i == 0)
        return false;
    std::string unit = text.substr(i);
    for (char& c : unit)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    static const std::string kUnits = "kmgtpe";
    unsigned shift = 0;
    if (!unit.empty()) {
        const size_t at = kUnits.find(unit[0]);
        const std::string rest = unit.substr(1);
        if (at == std::string::npos || !(rest.empty() || rest == "b" || rest == "ib"))
            return unit == "b" ? (*bytes = value, true) : false;
        shift = 10 * unsigned(at + 1);
    }
    if (shift != 0 && value > (UINT64_MAX >> shift))
        return false;
    *bytes = value << shift;
    return true;
}

std::string WriteOutputFile(const fs::path& target, bool force, const std::function<std::string(AtomicFile& file)>& write)
{
    AtomicFile file;
    if (file.Create(target)) {
        const std::string error = write(file);
        // A failure of the file itself is told as such; the writer's own text
        // is for everything else.
        if (file.error() == 0 && !error.empty())
            return error;
        if (file.error() == 0 && file.Commit(force))
            return {};
    }
    if (file.failedStep() == AtomicFile::Step::Create)
        return "Cannot create " + target.string() + ": " + SystemError(file.error());
    if (file.failedStep() == AtomicFile::Step::Place && file.error() == EEXIST && !force)
        return target.string() + " already exists (use -f to overwrite)";
    return "Cannot write " + target.string() + ": " + SystemError(file.error());
}
