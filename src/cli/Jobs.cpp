#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/FaultTranslator.h"
#include "app/OpenFlow.h"
#include "cli/Convert.h"
#include "depack/Depack.h"
#include "png/ImgPNG.h"

namespace fs = std::filesystem;

namespace {

// The error line of one file; like the viewer's error box, the message gets a
// full stop.
JobResult Failure(const std::string& input, const std::string& message)
{
    return {false, {}, input + ": " + message + ".\n"};
}

std::string SystemError(int error) { return std::error_code(error, std::generic_category()).message(); }

// The bytes of the latest depack on this thread, while --unpack wants them.
struct UnpackCapture {
    bool captured = false;
    std::string packerName;
    std::vector<uint8_t> bytes;
};
thread_local UnpackCapture* t_unpackCapture = nullptr;

void CaptureUnpackedData(const char* packerName, const uint8_t* data, uint32_t size)
{
    // Trial reads of a tie depack the file again; the bytes are the same.
    if (t_unpackCapture && !t_unpackCapture->captured) {
        t_unpackCapture->packerName = packerName ? packerName : "";
        t_unpackCapture->bytes.assign(data, data + size);
        t_unpackCapture->captured = true;
    }
}

// The viewer's text when the name does not lead to a file.
constexpr const char* kLongPathFailed = "GetLongPathName() failed";

// Permission bits a new file gets from the process's umask, read once at start.
mode_t g_newFileMode = 0644;

// The viewer's open up to the shown picture: the name must lead to a file,
// is made absolute (without resolving links, whose names carry the extension
// that detection looks at), and the open flow runs under the fault guard, so
// that a decoder fault fails this file only. Returns the error text, "" on
// success; `coreText` tells whether an unknown format came with the image
// core's own text (a depacker's message, for example).
std::string OpenInput(const std::string& input, fs::path& fullPath, OpenedPicture& picture, bool* coreText = nullptr)
{
    std::error_code ec;
    if (!fs::exists(fs::status(input, ec)))
        return kLongPathFailed;
    fullPath = fs::absolute(input, ec);
    if (ec || fullPath.empty())
        return "GetFullPathName() failed";
    fullPath = fullPath.lexically_normal();
    OpenResult result;
    std::string fault;
    if (!RunFaultGuarded([&] { result = LoadPicture(fullPath, picture); }, &fault))
        result = {OpenStatus::Failed, "Read failed: " + fault};
    if (coreText)
        *coreText = result.status == OpenStatus::UnknownFormat && !result.error.empty();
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
    if (!options.force && fs::exists(fs::symlink_status(output, ec)))
        return Failure(input, output.string() + " already exists (use -f to overwrite)");
    return {true, {}, {}};
}

JobResult Convert(const ConvertOptions& options, const std::string& input, const fs::path& output)
{
    if (JobResult check = CheckOutput(options, input, output); !check.ok)
        return check;
    fs::path fullPath;
    OpenedPicture picture;
    if (std::string error = OpenInput(input, fullPath, picture); !error.empty())
        return Failure(input, error);
    const std::string error = WriteOutputFile(output, options.force, [&](const fs::path& temporary) {
        ImgPNG png;
        png.smallest = options.smallest;
        ImgDesc copy = picture.desc;
        copy.fileName = temporary;
        if (!png.Write(&copy))
            return "Saving " + output.string() + " failed: " + png.errorText;
        return std::string();
    });
    if (!error.empty())
        return Failure(input, error);
    JobResult done{true, {}, {}};
    if (!options.quiet)
        done.out = input + " -> " + output.string() + "\n";
    return done;
}

JobResult Info(const ConvertOptions& options, const std::string& input)
{
    fs::path fullPath;
    OpenedPicture picture;
    if (std::string error = OpenInput(input, fullPath, picture); !error.empty()) {
        JobResult failed = Failure(input, error);
        // A JSON reader gets one line per input, failures included.
        if (options.json)
            failed.out = DescribeFailure(input, error + ".");
        return failed;
    }
    return {true, DescribePicture(input, fullPath, picture, options.json), {}};
}

JobResult Unpack(const ConvertOptions& options, const std::string& input, const fs::path& output)
{
    if (JobResult check = CheckOutput(options, input, output); !check.ok)
        return check;
    UnpackCapture capture;
    t_unpackCapture = &capture;
    fs::path fullPath;
    OpenedPicture picture;
    bool coreText = false;
    const std::string openError = OpenInput(input, fullPath, picture, &coreText);
    t_unpackCapture = nullptr;
    // The unpacked bytes are wanted whether or not they hold a known picture;
    // only a failed depack (reported with its text) or a missing file, or no
    // packer at all, leaves nothing to write.
    if (!capture.captured) {
        if (coreText || openError == kLongPathFailed)
            return Failure(input, openError);
        return Failure(input, "This file is not packed");
    }
    const std::string error = WriteOutputFile(output, options.force, [&](const fs::path& temporary) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(temporary.c_str(), "wb"), std::fclose);
        if (!file)
            return "Cannot create " + output.string() + ": " + SystemError(errno);
        if (std::fwrite(capture.bytes.data(), 1, capture.bytes.size(), file.get()) != capture.bytes.size() ||
            std::fclose(file.release()) != 0)
            return "Cannot write " + output.string() + ": " + SystemError(errno);
        return std::string();
    });
    if (!error.empty())
        return Failure(input, error);
    JobResult done{true, {}, {}};
    if (!options.quiet)
        done.out = input + " -> " + output.string() + " (" + std::to_string(capture.bytes.size()) + " bytes, " +
                   capture.packerName + ")\n";
    return done;
}

}  // namespace

void InstallUnpackCapture()
{
    UnpackedDataCallback = CaptureUnpackedData;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    g_newFileMode = 0666 & ~mask;
}

fs::path OutputPathFor(const ConvertOptions& options, const fs::path& input)
{
    if (!options.output.empty())
        return options.output;
    fs::path name = input.filename();
    if (options.mode == ConvertMode::Unpack)
        name.replace_extension(".unpacked" + input.extension().string());
    else
        name.replace_extension(".png");
    return options.outputDir.empty() ? input.parent_path() / name : fs::path(options.outputDir) / name;
}

JobResult RunJob(const ConvertOptions& options, const std::string& input, const fs::path& output)
{
    // One file's trouble (an allocation that fails, say) must not end the batch.
    try {
        switch (options.mode) {
        case ConvertMode::Info:
            return Info(options, input);
        case ConvertMode::Unpack:
            return Unpack(options, input, output);
        case ConvertMode::Convert:
            break;
        }
        return Convert(options, input, output);
    } catch (const std::exception& e) {
        return Failure(input, e.what());
    }
}

std::string WriteOutputFile(const fs::path& target, bool force,
                            const std::function<std::string(const fs::path& temporary)>& write)
{
    // The temporary file lies in the target's directory so that it can be
    // renamed or linked into place; a failed write never touches the target.
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string hidden = target.filename().string();
    hidden.insert(0, 1, '.');
    hidden += ".XXXXXX";
    std::string pattern = (dir / hidden).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return "Cannot create " + target.string() + ": " + SystemError(errno);
    ::fchmod(fd, g_newFileMode);
    ::close(fd);
    const fs::path temporary = pattern;
    std::error_code ignored;

    if (std::string error = write(temporary); !error.empty()) {
        fs::remove(temporary, ignored);
        return error;
    }
    if (!force) {
        // link() fails when the target exists, so two writers cannot both
        // think they created it. File systems without links fall back to a
        // check followed by a rename.
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            fs::remove(temporary, ignored);
            return {};
        }
        const int error = errno;
        if (error == EEXIST) {
            fs::remove(temporary, ignored);
            return target.string() + " already exists (use -f to overwrite)";
        }
        if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK) {
            fs::remove(temporary, ignored);
            return "Cannot write " + target.string() + ": " + SystemError(error);
        }
        if (fs::exists(fs::symlink_status(target, ignored))) {
            fs::remove(temporary, ignored);
            return target.string() + " already exists (use -f to overwrite)";
        }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        fs::remove(temporary, ignored);
        return "Cannot write " + target.string() + ": " + SystemError(error);
    }
    return {};
}
