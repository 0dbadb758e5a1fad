#include "app/SaveFlow.h"

#include <cctype>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "app/CycleAnimation.h"
#include "app/ExportFrames.h"
#include "app/FrameAnimation.h"
#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "core/AtomicFile.h"
#include "png/GifWriter.h"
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
// name on the worker thread, under the progress dialog; `write` gets the file
// and the record it writes from. `kind` names the file in the texts ("PNG").
// Returns the failure text, empty on success.
std::string WriteWithProgress(ViewerHost& host, const ViewerState& s, const char* kind,
                              const std::function<Status(AtomicFile&, ImgDesc&)>& write,
                              const ImgDesc* picture = nullptr)
{
    // The worker writes from its own copy of the record; the pixels and the
    // palette stay shared with the shown picture, which no command can reach
    // (and no frame timer change) while the progress dialog is up.
    ImgDesc copy = picture ? *picture : s.picture.desc;
    copy.fileName = s.pngOutputName;
    std::string failure;
    host.RunWithProgress(s.pngOutputName.string(), [&copy, &failure, &write, kind] {
        // The file appears only once it is complete; a failed write removes it.
        AtomicFile file;
        if (!file.Create(copy.fileName)) {
            failure = FileFailure(file, "Could not create file");
            return;
        }
        if (const Status status = write(file, copy); !status.ok()) {
            failure = file.error() != 0       ? FileFailure(file, "Write failed")
                      : status.text().empty() ? std::string("Could not write the ") + kind + " file"
                                              : status.text();
            return;
        }
        if (!file.Commit(true))
            failure = FileFailure(file, file.failedStep() == AtomicFile::Step::Place ? "Could not create file"
                                                                                    : "Write failed");
    });
    return failure;
}

// The same for a PNG file: `write` gets the writer of the record.
std::string WritePngWithProgress(ViewerHost& host, const ViewerState& s,
                                 const std::function<Status(PngWriter&, AtomicFile&, ImgDesc&)>& write,
                                 const ImgDesc* picture = nullptr)
{
    const bool smallest = s.smallestPng;
    return WriteWithProgress(
        host, s, "PNG",
        [&write, smallest](AtomicFile& file, ImgDesc& copy) {
            std::unique_ptr<PngWriter> png(new (std::nothrow) PngWriter(copy, PngOptions{smallest}));
            if (!png)
                return Status::Failure("Could not new ImgPNG");
            return write(*png, file, copy);
        },
        picture);
}

// The Save dialog of Save animation: animated PNG or GIF. The name's
// extension decides (.png, .gif); any other, the row chosen.
std::optional<std::filesystem::path> AskAnimationName(ViewerHost& host, ViewerState& s, bool* gif)
{
    constexpr uint32_t kGifRow = 1;
    FileDialogRequest request;
    request.save = true;
    request.title = "Save animation file";
    request.filters = AnimationSaveFilters();
    request.filterIndex = s.saveAnimationFilterIndex;
    request.directory = s.fullPath.parent_path();
    request.proposedName = s.picture.desc.fileName.stem().string();
    request.defaultExtension = s.saveAnimationFilterIndex == kGifRow ? "gif" : "png";
    const std::optional<FileDialogResult> chosen = host.AskFileName(request);
    if (!chosen || chosen->name.empty())
        return std::nullopt;
    s.saveAnimationFilterIndex = chosen->filterIndex;
    s.pngOutputName = chosen->name;
    std::string extension = chosen->name.extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    *gif = extension == ".gif" || (extension != ".png" && chosen->filterIndex == kGifRow);
    return chosen->name;
}

// The shown picture's frames, or its colour cycle, as a GIF file.
std::string WriteGifWithProgress(ViewerHost& host, ViewerState& s)
{
    Img* image = s.picture.image.get();
    const ImgPaletteState* paletteState = &s.picture.paletteState;
    return WriteWithProgress(host, s, "GIF", [image, paletteState](AtomicFile& file, ImgDesc& copy) {
        const ExportFrames frames(image, copy, paletteState);
        GifWriter gif(copy);
        return gif.WriteFramesTo(frames.sequence(), file);
    });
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
    bool gif = false;
    if (!AskAnimationName(host, state, &gif))
        return {};
    if (gif)
        return WriteGifWithProgress(host, state);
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
    bool gif = false;
    if (!AskAnimationName(host, state, &gif))
        return {};
    // The writer publishes every frame in turn through the picture object;
    // the window keeps showing its own copy of the shown frame, and no frame
    // timer moves on while the save runs.
    Img& image = *state.picture.image;
    std::string failure =
        gif ? WriteGifWithProgress(host, state)
            : WritePngWithProgress(host, state, [&image](PngWriter& png, AtomicFile& file, ImgDesc& shown) {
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
