// What the image-format plugins of other programs share, without a toolkit:
// the first look at a file's head that tells whether to claim it, the open of
// the bytes a host hands over (the same open as the viewer's and the
// converter's), the frames of an animation as the host shows them, and the
// formats the plugins announce, from the class records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/CycleAnimation.h"
#include "app/OpenFlow.h"

namespace quorrel_plugin {

// Fills the class table once; false when the image core could not start.
bool StartCore();

// How many of a file's first bytes the first look wants: the class choice's
// own head, so that the first look and the open agree on unpacked files.
inline constexpr uint32_t kFirstLookBytes = 131072;

// The first look: whether a file that starts with `head` (its first bytes,
// at most kFirstLookBytes of them) and has `fileSize` bytes in all (0 when
// unknown) may be one of ours. Files that start with the signature of a
// widespread format are refused at once; a packed file is taken; otherwise
// the class detection scores the head. `name` (may be empty) gives the
// extension that detection weighs. Disk images and archives are judged by
// their signature and name only, never listed.
bool FirstLook(std::span<const uint8_t> head, uint64_t fileSize, const std::string& name);

// The same over a head that the host has already written into this thread's
// buffer (FirstLookBuffer, kFirstLookBytes long with the zero bytes that
// detection reads behind them): no copy of the head is made.
uint8_t* FirstLookBuffer();
bool FirstLookAtBuffer(uint32_t length, uint64_t fileSize, const std::string& name);

// One picture opened for a host program, with its frames: the frames of an
// animation of several pictures, or the colour table of each step of one full
// cycle of a colour-cycling picture (the first frame is the still picture).
class PluginPicture {
public:
    PluginPicture() = default;
    PluginPicture(const PluginPicture&) = delete;
    PluginPicture& operator=(const PluginPicture&) = delete;

    // Opens the picture in `bytes`: "" on success, else the text for the
    // host's error report. `name` is the host's file name ("" when it has
    // none; its extension counts). A disk image or an archive opens as its
    // first picture. A picture of more than maxPixels pixels is refused
    // before its pixels are allocated. Never throws.
    std::string Open(const std::string& name, ImgBytes bytes, uint64_t maxPixels);

    uint32_t width() const { return picture_.desc.width; }
    uint32_t height() const { return picture_.desc.height; }
    // A pixel is aspectX wide and aspectY high (reduced).
    uint32_t aspectX() const;
    uint32_t aspectY() const;
    // The format's display name ("DEGAS Elite"), "" before an open.
    std::string formatName() const;

    uint32_t frameCount() const;
    uint32_t frameDelayMs(uint32_t index) const;
    // How many times the animation plays: 0 for ever.
    uint32_t loopCount() const;
    bool animated() const { return frameCount() > 1; }

    // Writes frame `index` (below frameCount) as 8-bit R, G, B pixels, top
    // line first, `stride` bytes from one line to the next. "" on success,
    // else the text of a damaged frame.
    std::string WriteFrame(uint32_t index, uint8_t* rgb, size_t stride);

    // Whether the frames are palette indexes (every frame of a picture is
    // of the same kind).
    bool indexed() const { return picture_.desc.indexedPixels != nullptr; }
    // For an indexed picture: frame `index` as one byte per pixel, top line
    // first, and its 256 colours 0x00RRGGBB. The same pixels as WriteFrame's.
    std::string WriteIndexedFrame(uint32_t index, uint8_t* pixels, size_t stride, uint32_t* colours);
    // For a true-colour picture: frame `index` as B, G, R bytes, top line
    // first (the core's own order, so each line is one copy).
    std::string WriteBgrFrame(uint32_t index, uint8_t* bgr, size_t stride);

private:
    // "" when the opened picture has its pixels, else the text.
    std::string CheckPixels() const;

    // Publishes frame `index` of the picture's own animation into desc, and
    // fills *shown with what frame `index` shows. "" or the failure's text.
    std::string ShowFrame(uint32_t index, ImgDesc* shown);

    // The colour cycle's frames, made when first asked for: a host that
    // reads only the still picture does not pay for them.
    const CycleAnimation& cycle() const;

    OpenedPicture picture_;
    mutable CycleAnimation cycle_;
    mutable bool cycleBuilt_ = false;
    uint32_t shownFrame_ = 0;  // the frame of the picture's own animation published in desc
};

// A format the plugins announce: one per class with a MIME type.
struct PluginFormat {
    std::string code;                     // "PI1"
    std::string name;                     // display name
    std::string mimeType;                 // "image/x-degas"
    std::vector<std::string> extensions;  // "pi1", lower case, without the dot
    // Signatures from offset 0 of the file as gdk-pixbuf's patterns have
    // them: `mask` holds ' ' where the byte must be the prefix's, 'z' where
    // it must be zero and 'x' where any byte will do; no prefix byte is zero.
    struct Signature {
        std::string prefix;
        std::string mask;
    };
    std::vector<Signature> signatures;
    // A disk image or an archive, read for its first picture.
    bool container = false;
};

// The formats of the (filled) class table, in table order, then the
// containers the thumbnailer takes (ST and MSA images, LHA archives when the
// build reads archives). The widespread archives are left out: a host would
// otherwise take every ZIP for a picture.
std::vector<PluginFormat> PluginFormats();

}  // namespace quorrel_plugin
