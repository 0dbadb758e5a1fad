// The open flow shared by the viewer, the converter and the fuzzer: class
// choice, Read and the palette steps in the viewer's order, with the viewer's
// error texts. No windows are involved here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Img.h"
#include "core/ImgDesc.h"

// Fills the class table with every class of the build (once) and returns 1,
// or 0 when a module initialiser failed.
int InitQuorrelImageCore();

// One opened picture with the records the viewer owns for it. Not movable:
// desc.paletteState points at paletteState.
struct OpenedPicture {
    OpenedPicture() = default;
    OpenedPicture(const OpenedPicture&) = delete;
    OpenedPicture& operator=(const OpenedPicture&) = delete;

    std::unique_ptr<Img> image;
    ImgDesc desc;
    ImgPaletteState paletteState;
    uint32_t shownUniqueColours = 0;
    uint8_t paletteBits = 0;
    const char* classCode = nullptr;
    const char* classDescription = nullptr;  // null without a sub-description

    // Animated: the first range has a period and low <= high.
    bool animated() const
    {
        return paletteState.ranges[0].periodMs != 0 && paletteState.ranges[0].low <= paletteState.ranges[0].high;
    }
    // Unpacked size of a packed picture (0 when not packed).
    uint32_t unpackedSize = 0;
    // The resolution the next load reads a bare screen in; -1 guesses.
    int32_t rawResolution = -1;
    // Set before a load that only shows the picture once (a thumbnail): the
    // palette steps, which change the palette's order and size but none of
    // the colours shown, are left out, and so is the colour count.
    bool shownColoursOnly = false;
};

enum class OpenStatus {
    Ok,
    NoFile,         // the name leads to no readable regular file, or cannot be made absolute
    UnknownFormat,  // no class recognised the file, or its head could not be read
    Failed,         // a step failed; the error text is the viewer's text for that step
};

struct OpenResult {
    OpenStatus status = OpenStatus::Ok;
    // For UnknownFormat: the image core's own text when it gave one (for
    // example a depacker's message), else empty and the caller shows
    // "This file has an unknown format". For NoFile and Failed: the text to
    // show ("Read failed: %s" and so on).
    std::string error;
};

// 1 when red, green and blue are equal in every palette entry of desc.
uint32_t PaletteIsGreyscale(const ImgDesc& desc);

// Opens a picture whose path has been checked: clears the palette state,
// chooses the class, reads the picture and post-processes its palette. With
// maxPixels, a picture whose header claims more pixels is refused before it
// is decoded, and one whose reader finds more pixels is refused before its
// pixels are allocated, with tooLargeFormat (two %u: width and height; the
// viewer's "Could not create a display bitmap" text by default).
// With `memory`, the picture's bytes are read from it and fullPath only
// names them.
OpenResult LoadPicture(const std::filesystem::path& fullPath, OpenedPicture& picture, uint64_t maxPixels = 0,
                       const char* tooLargeFormat = nullptr, ImgBytes memory = {});

// The one way the viewer and the converter open a file: the name must lead to
// a regular file that can be read (else NoFile with the system's reason, or
// "Not a regular file (named pipe)" and the like); it is made absolute without resolving links (their names carry the
// extension that detection looks at) and LoadPicture runs under the fault
// guard, so that a decoder fault fails this open only. fullPath receives the
// absolute name before the picture is loaded.
OpenResult OpenPictureFile(const std::filesystem::path& name, std::filesystem::path& fullPath,
                           OpenedPicture& picture, uint64_t maxPixels = 0, const char* tooLargeFormat = nullptr);

// The same for a picture that is not a file of its own: `bytes` are its
// contents and `name` names it for the texts and the extension
// ("DISK.MSA/PICS/TREE.PI1"; it is used as it is, not made absolute). Null
// bytes are an empty file. Runs under the fault guard as OpenPictureFile does.
OpenResult OpenPictureBytes(const std::filesystem::path& name, ImgBytes bytes, OpenedPicture& picture,
                            uint64_t maxPixels = 0, const char* tooLargeFormat = nullptr);

inline constexpr const char* kUnknownFormatText = "This file has an unknown format";
inline constexpr const char* kNoDisplayBitmapText = "Could not create a display bitmap of %u x %u pixels";
// The converter's and the thumbnailer's text for a picture beyond --max-pixels.
inline constexpr const char* kPictureTooLargeText = "Picture too large: %u x %u pixels";
// Their default limit, the viewer's: 2^28 pixels.
inline constexpr uint64_t kDefaultMaxPixels = uint64_t(1) << 28;
