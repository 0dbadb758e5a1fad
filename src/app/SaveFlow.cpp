#include "app/SaveFlow.h"

#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "app/CycleAnimation.h"
#include "app/FrameAnimation.h"
#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "core/AtomicFile.h"
#include "png/PngWriter.h"

namespace {

// Where the dialogs start: the picture's folder, or for a picture inside a
// disk image or archive the container's folder.
std::filesystem::path SaveFolder(const ViewerState& s)
{
    return s.containerFile.empty() ? s.fullPath.parent_path() : s.containerFile.parent_path();
}

// The Save dialog for a PNG output; remembers the filter and the name.
std::optional<std::filesystem::path> AskPngName(ViewerHost& host, ViewerState& s, const char* title)
{
    FileDialogRequest request;
    request.save = true;
    request.title = title;
    request.filters = SaveFileFilters();
    request.filterIndex = s.saveFilterIndex;
    request.directory = SaveFolder(s);
    request.proposedName = s.picture.desc.fileName.stem().string();
    request.defaultExtension = "png";
    const std::optional<FileDialogResult> chosen = host.AskFileName(request);
    if (!chosen || chosen->name.empty())
        return std::nullopt;
    s.saveFilterIndex = chosen->filterIndex;
    s.pngOutputName = chosen->name;
    return chosen->name;
}

// The failure text of a file that could not be written: what failed and,
// when the system gave one, its reason ("No space left on device").
std::string FileFailure(const AtomicFile& file, const std::string& what)
{
    const std::string reason = file.errorText();
    return reason.empty() ? what : what + ": " + reason;
}

// Runs `write` for `picture` (the shown one unless given) into the chosen
// name on the worker thread, under the progress dialog; `write` gets the
// record the writer was given. Returns the failure text, empty on success.
std::string WritePngWithProgress(ViewerHost& host, const ViewerState& s,
                                 const std::function<Status(PngWriter&, AtomicFile&, ImgDesc&)>& write,
                                 const ImgDesc* picture = nullptr)
{
    // The worker writes from its own copy of the record; the pixels and the
    // palette stay shared with the shown picture, which no command can reach
    // (and no frame timer change) while the progress dialog is up.
    ImgDesc copy = picture ? *picture : s.picture.desc;
    copy.fileName = s.pngOutputName;
    std::string failure;
    const bool smallest = s.smallestPng;
    host.RunWithProgress(s.pngOutputName.string(), [&copy, &failure, &write, smallest] {
        std::unique_ptr<PngWriter> png(new (std::nothrow) PngWriter(copy, PngOptions{smallest}));
        if (!png) {
            failure = "Could not new ImgPNG";
            return;
        }
        // The file appears only once it is complete; a failed write removes it.
        AtomicFile file;
        if (!file.Create(copy.fileName)) {
            failure = FileFailure(file, "Could not create file");
            return;
        }
        if (const Status status = write(*png, file, copy); !status.ok()) {
            failure = file.error() != 0 ? FileFailure(file, "Write failed")
                      : status.text().empty() ? "Could not write the PNG file"
                                              : status.text();
            return;
        }
        if (!file.Commit(true))
            failure = FileFailure(file, file.failedStep() == AtomicFile::Step::Place ? "Could not create file"
                                                                                    : "Write failed");
    });
    return failure;
}

}  // namespace

std::string SavePictureAsPng(ViewerHost& host, ViewerState& state)
{
    if (!AskPngName(host, state, "Save picture file"))
        return {};
    return WritePngWithProgress(host, state,
                                [](PngWriter& png, AtomicFile& file, ImgDesc&) { return png.WriteTo(file); });
}

std::string SaveCycleAnimation(ViewerHost& host, ViewerState& state)
{
    if (!AskPngName(host, state, "Save animation file"))
        return {};
    // The frames start from the picture's own colours, whatever the shown
    // ones are now.
    const CycleAnimation animation = BuildCycleAnimation(state.picture.desc, state.picture.paletteState);
    std::vector<PngWriter::AnimationFrame> frames;
    for (const CycleFrame& f : animation.frames)
        frames.push_back({f.delayMs, f.colours.data()});
    return WritePngWithProgress(
        host, state,
        [&frames](PngWriter& png, AtomicFile& file, ImgDesc&) { return png.WriteAnimationTo(frames, file); });
}

std::string SaveFrameAnimation(ViewerHost& host, ViewerState& state)
{
    if (!AskPngName(host, state, "Save animation file"))
        return {};
    // The writer publishes every frame in turn through the picture object;
    // the window keeps showing its own copy of the shown frame, and no frame
    // timer moves on while the save runs.
    Img& image = *state.picture.image;
    std::string failure = WritePngWithProgress(host, state, [&image](PngWriter& png, AtomicFile& file, ImgDesc& shown) {
        return png.WriteFramesTo(FrameSequenceOf(image, shown), file);
    });
    // The shown frame is published again, so that Save as and the next frame
    // start from it.
    if (const Status back = ShowAnimationFrame(image, state.picture.desc, state.frameIndex);
        !back.ok() && failure.empty())
        failure = back.text();
    return failure;
}

int SaveUnpackedData(ViewerHost& host, const ViewerState& state, const char* packerName, const uint8_t* data,
                     uint32_t length)
{
    const std::string packer = std::string(packerName ? packerName : "").substr(0, 63);
    FileDialogRequest request;
    request.save = true;
    request.title = FormatText(255, "Save unpacked file   (%s bytes -- %s)", FormatGroupedNumber(length).c_str(),
                               packer.c_str());
    request.filters = AllFilesFilters();
    request.filterIndex = 0;
    // The packed file's own folder, name and extension: the unpacked copy
    // usually goes beside it under a name the user then changes.
    request.directory = SaveFolder(state);
    request.proposedName = state.fullPath.filename().string();
    const std::optional<FileDialogResult> chosen = host.AskFileName(request);
    if (!chosen || chosen->name.empty())
        return 0;
    // The open is still going on: the failure is told in a box of its own,
    // with Save as's texts, and the picture opens all the same.
    AtomicFile file;
    std::string failure;
    if (!file.Create(chosen->name))
        failure = FileFailure(file, "Could not create file");
    else if ((length != 0 && data && !file.Write(data, length)) || !file.Commit(true))
        failure = FileFailure(file, file.failedStep() == AtomicFile::Step::Place ? "Could not create file"
                                                                                  : "Write failed");
    if (!failure.empty()) {
        host.ShowErrorBox(ErrorBoxText(chosen->name.string(), failure + "."));
        return 0;
    }
    return 1;
}
