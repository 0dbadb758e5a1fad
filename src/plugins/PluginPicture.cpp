#include "plugins/PluginPicture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "app/ContainerOpen.h"
#include "app/DesktopFiles.h"
#include "app/FaultTranslator.h"
#include "app/Thumbnail.h"
#include "core/ImgClasses.h"
#include "depack/PackerTable.h"

namespace quorrel_plugin {

namespace {

// Signatures of the formats every host reads itself. A host asks each plugin
// about files whose extension it does not know; these answers cost nothing.
struct ForeignSignature {
    const char* bytes;
    size_t length;
};
constexpr ForeignSignature kForeign[] = {
    {"\x89PNG\r\n\x1a\n", 8}, {"\xff\xd8\xff", 3}, {"GIF8", 4},     {"RIFF", 4},   {"II*\0", 4},
    {"MM\0*", 4},             {"\0\0\1\0", 4},     {"<?xml", 5},    {"<svg", 4},   {"%PDF", 4},
    {"\x1a\x45\xdf\xa3", 4},  {"8BPS", 4},         {"qoif", 4},     {"\0\0\0\x0cjP  ", 8},
};

bool StartsWithForeignSignature(std::span<const uint8_t> head)
{
    for (const ForeignSignature& s : kForeign)
        if (head.size() >= s.length && std::memcmp(head.data(), s.bytes, s.length) == 0)
            return true;
    // A Windows bitmap: "BM" and a header size of 12 to 124 bytes at 14.
    if (head.size() >= 18 && head[0] == 'B' && head[1] == 'M' && head[15] == 0 && head[16] == 0 && head[17] == 0 &&
        head[14] >= 12 && head[14] <= 124)
        return true;
    return false;
}

// What the first look makes of a disk image or an archive, from its head and
// name alone: it never lists one. The Atari's own containers (MSA images and
// LHA archives, which the Atari scene used most) are taken by their
// signature and .ST images, which have none, by their name. ZIP, 7-zip, tar
// and gzip are everywhere (office documents, packages, compressed logs):
// they are taken only under their own extension, else turned down at once.
enum class ContainerLook { NoContainer, Ours, NotOurs };

ContainerLook LookAtContainer(std::span<const uint8_t> head, uint64_t fileSize, const std::string& name)
{
    const std::string kind = ContainerKindOfHead(head, fileSize, name);
    if (kind.empty())
        return ContainerLook::NoContainer;
    if (kind == "MSA" || kind == "ST" || kind == "LHA")
        return ContainerLook::Ours;
    static const struct {
        const char* kind;
        const char* extension;
    } kWidespread[] = {{"ZIP", ".zip"}, {"7Z", ".7z"}, {"TAR", ".tar"}, {"GZIP", ".gz"}, {"GZIP", ".tgz"}};
    std::string extension = std::filesystem::path(name).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& w : kWidespread)
        if (kind == w.kind && extension == w.extension)
            return ContainerLook::Ours;
    return ContainerLook::NotOurs;
}

// A signature of the records, where bytes that are no text are written "\x00".
std::string SignatureBytes(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
            std::isxdigit(static_cast<unsigned char>(p[3]))) {
            out += char(std::stoi(std::string(p + 2, 2), nullptr, 16));
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

// Places `bytes` at `offset` of the signature: a byte that must be zero is
// masked 'z' (the prefix is a C string), the others ' '; the bytes before
// `offset` are any byte ('x').
void PlaceSignature(PluginFormat::Signature& s, uint32_t offset, const std::string& bytes)
{
    const size_t end = size_t(offset) + bytes.size();
    if (s.prefix.size() < end) {
        s.prefix.resize(end, ' ');
        s.mask.resize(end, 'x');
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        s.prefix[offset + i] = bytes[i] != 0 ? bytes[i] : ' ';
        s.mask[offset + i] = bytes[i] != 0 ? ' ' : 'z';
    }
}

const ImgClassInfo* ClassOf(const std::string& code)
{
    const ImgClassTable& table = GetImgClassTable();
    for (uint32_t i = 0; i < table.count; ++i)
        if (const char* c = table.entries[i].className; c && std::strlen(c) > 3 && code == c + 3)
            return &table.entries[i];
    return nullptr;
}

}  // namespace

bool StartCore()
{
    // Hosts read pictures on several threads at once: the table is filled once.
    static const bool started = InitQuorrelImageCore() != 0;
    return started;
}

uint8_t* FirstLookBuffer()
{
    // Detection reads the bytes with zero bytes behind them, as in the class
    // choice; a host asks on every file it opens, so the buffer is kept.
    thread_local std::vector<uint8_t> buffer(size_t(kFirstLookBytes) + 4, 0);
    return buffer.data();
}

namespace {

// What the head's signatures alone decide (a widespread format's, a
// container's, a packer's), before any class looks at the bytes: 1 ours,
// 0 not ours, -1 undecided.
int SignatureVerdict(std::span<const uint8_t> head, uint64_t fileSize, const std::string& name)
{
    if (head.empty() || StartsWithForeignSignature(head) || !StartCore())
        return 0;
    if (const ContainerLook look = LookAtContainer(head, fileSize, name); look != ContainerLook::NoContainer)
        return look == ContainerLook::Ours ? 1 : 0;
    if (head.size() >= 16 && FindPacker(head.data()))
        return 1;
    return -1;
}

}  // namespace

bool FirstLookAtBuffer(uint32_t length, uint64_t fileSize, const std::string& name)
try {
    const uint32_t available = std::min(length, kFirstLookBytes);
    uint8_t* data = FirstLookBuffer();
    std::memset(data + available, 0, 4);
    if (const int verdict = SignatureVerdict(std::span<const uint8_t>(data, available), fileSize, name); verdict >= 0)
        return verdict == 1;
    const uint32_t size = uint32_t(std::min<uint64_t>(fileSize ? fileSize : available, UINT32_MAX));
    const std::filesystem::path path = name;
    const std::string extension = GetExtension(path);
    // The host's process must survive a detection that faults on strange bytes.
    bool ours = false;
    std::string fault;
    RunFaultGuarded(
        [&] {
            const ImgClassTable& table = GetImgClassTable();
            for (uint32_t i = 0; i < table.count && !ours; ++i) {
                const ImgClassInfo& e = table.entries[i];
                ours = e.detect && e.mimeType && e.detect(data, available, size, path, extension.c_str()) > 0;
            }
        },
        &fault);
    return ours;
} catch (const std::exception&) {
    return false;
}

bool FirstLook(std::span<const uint8_t> head, uint64_t fileSize, const std::string& name)
try {
    const uint32_t available = uint32_t(std::min<size_t>(head.size(), kFirstLookBytes));
    // The head is copied only for the classes' detection.
    if (const int verdict = SignatureVerdict(head.first(available), fileSize, name); verdict >= 0)
        return verdict == 1;
    std::memmove(FirstLookBuffer(), head.data(), available);
    return FirstLookAtBuffer(available, fileSize, name);
} catch (const std::exception&) {
    return false;
}

std::string PluginPicture::Open(const std::string& name, ImgBytes bytes, uint64_t maxPixels)
{
    try {
        if (!StartCore())
            return "The image core could not start";
        // A host shows the picture and nothing else: the palette steps, which
        // change no colour shown, are left out, as in the thumbnailer.
        picture_.shownColoursOnly = true;
        // The one place where both plugins open a picture. A disk image or an
        // archive shows its first picture, as in the thumbnailer.
        if (bytes) {
            const ContainerLimits limits;
            if (std::string tooLarge = ContainerTooLargeText(bytes->size(), limits);
                !tooLarge.empty() && !ContainerKind(*bytes, name).empty())
                return tooLarge;
            const ContainerListing listing = ListContainerBytes(bytes, name, limits);
            if (listing.isContainer) {
                if (!listing.error.empty())
                    return listing.error;
                if (OpenFirstPicture(listing, 0, 1, picture_, maxPixels, kPictureTooLargeText) < 0)
                    return NoPictureText(listing);
                return CheckPixels();
            }
        }
        const OpenResult opened = OpenPictureBytes(name, std::move(bytes), picture_, maxPixels, kPictureTooLargeText);
        if (opened.status != OpenStatus::Ok)
            return opened.error.empty() ? std::string(kUnknownFormatText) : opened.error;
        return CheckPixels();
    } catch (const std::bad_alloc&) {
        return "Could not allocate memory";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string PluginPicture::CheckPixels() const
{
    if (picture_.desc.indexedPixels ? !picture_.desc.palette : !picture_.desc.rgbPixels)
        return "The picture has no pixels";
    return {};
}

const CycleAnimation& PluginPicture::cycle() const
{
    if (!cycleBuilt_ && picture_.image && picture_.image->FrameCount() <= 1 && picture_.animated() &&
        picture_.desc.indexedPixels)
        cycle_ = BuildCycleAnimation(picture_.desc, picture_.paletteState);
    cycleBuilt_ = picture_.image != nullptr;
    return cycle_;
}

uint32_t PluginPicture::aspectX() const { return uint32_t(std::max(picture_.desc.reducedAspectX, 1)); }
uint32_t PluginPicture::aspectY() const { return uint32_t(std::max(picture_.desc.reducedAspectY, 1)); }

std::string PluginPicture::formatName() const
{
    if (!picture_.classCode)
        return {};
    const ImgClassInfo* c = ClassOf(picture_.classCode);
    return c && c->displayName ? c->displayName : picture_.classCode;
}

uint32_t PluginPicture::frameCount() const
{
    if (!picture_.image)
        return 0;
    if (picture_.image->FrameCount() > 1)
        return picture_.image->FrameCount();
    return std::max<uint32_t>(1, uint32_t(cycle().frames.size()));
}

uint32_t PluginPicture::frameDelayMs(uint32_t index) const
{
    if (!picture_.image || index >= frameCount())
        return 0;
    if (picture_.image->FrameCount() > 1)
        return picture_.image->FrameDelayMs(index);
    return cycle().frames.empty() ? 0 : cycle().frames[index].delayMs;
}

uint32_t PluginPicture::loopCount() const
{
    return picture_.image && picture_.image->FrameCount() > 1 ? picture_.image->LoopCount() : 0;
}

std::string PluginPicture::ShowFrame(uint32_t index, ImgDesc* shown)
{
    if (index >= frameCount())
        return "No such frame";
    if (picture_.image->FrameCount() > 1 && index != shownFrame_) {
        bool shownOk = false;
        std::string fault;
        if (!RunFaultGuarded([&] { shownOk = picture_.image->ShowFrame(&picture_.desc, index).ok(); }, &fault))
            return "Read failed: " + fault;
        if (!shownOk)
            return picture_.image->errorText.empty() ? "The frame is damaged" : picture_.image->errorText;
        shownFrame_ = index;
    }
    *shown = picture_.desc;
    // A step of the colour cycle: the pixels stay, its colour table is shown.
    if (picture_.image->FrameCount() <= 1 && index > 0)
        shown->palette = const_cast<uint32_t*>(cycle().frames[index].colours.data());
    return {};
}

std::string PluginPicture::WriteFrame(uint32_t index, uint8_t* rgb, size_t stride)
{
    try {
        ImgDesc shown;
        if (std::string failed = ShowFrame(index, &shown); !failed.empty())
            return failed;
        WriteShownPicture(shown, rgb, stride, 0, shown.height);
        return {};
    } catch (const std::bad_alloc&) {
        return "Could not allocate memory";
    }
}

std::string PluginPicture::WriteIndexedFrame(uint32_t index, uint8_t* pixels, size_t stride, uint32_t* colours)
{
    if (!indexed())
        return "Not a palette picture";
    try {
        ImgDesc shown;
        if (std::string failed = ShowFrame(index, &shown); !failed.empty())
            return failed;
        // The published buffers hold the bottom line first.
        for (uint32_t y = 0; y < shown.height; ++y)
            std::memcpy(pixels + y * stride, shown.indexedPixels + size_t(shown.height - 1 - y) * shown.width,
                        shown.width);
        std::memcpy(colours, shown.palette, 256 * sizeof(uint32_t));
        return {};
    } catch (const std::bad_alloc&) {
        return "Could not allocate memory";
    }
}

std::string PluginPicture::WriteBgrFrame(uint32_t index, uint8_t* bgr, size_t stride)
{
    if (indexed())
        return "Not a true-colour picture";
    try {
        ImgDesc shown;
        if (std::string failed = ShowFrame(index, &shown); !failed.empty())
            return failed;
        const size_t line = size_t(shown.width) * 3;
        for (uint32_t y = 0; y < shown.height; ++y)
            std::memcpy(bgr + y * stride, shown.rgbPixels + size_t(shown.height - 1 - y) * line, line);
        return {};
    } catch (const std::bad_alloc&) {
        return "Could not allocate memory";
    }
}

std::vector<PluginFormat> PluginFormats()
{
    std::vector<PluginFormat> formats;
    if (!StartCore())
        return formats;
    for (const DesktopMimeType& t : DesktopMimeTypes()) {
        PluginFormat f{t.code, t.comment, t.type, {}, {}};
        for (const std::string& glob : t.globs) {
            if (glob.size() < 3 || glob.compare(0, 2, "*.") != 0)
                continue;
            std::string extension = glob.substr(2);
            for (char& c : extension)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (std::find(f.extensions.begin(), f.extensions.end(), extension) == f.extensions.end())
                f.extensions.push_back(extension);
        }
        if (const ImgClassInfo* c = ClassOf(t.code)) {
            for (const ImgMagic& m : c->magic) {
                PluginFormat::Signature s;
                PlaceSignature(s, m.offset, SignatureBytes(m.value));
                if (m.andValue)
                    PlaceSignature(s, m.andOffset, SignatureBytes(m.andValue));
                f.signatures.push_back(std::move(s));
            }
        }
        formats.push_back(std::move(f));
    }
    // The containers' extensions (an LHA archive's type is the system's, with
    // no pattern of ours) and signatures at offset 0 or 2.
    static const struct {
        const char* type;
        const char* code;
        std::vector<std::string> extensions;
        std::vector<std::pair<uint32_t, std::string>> signatures;
    } kContainers[] = {
        {"application/x-st-disk-image", "ST", {"st"}, {}},
        {"application/vnd.msa-disk-image", "MSA", {"msa"}, {{0, "\x0e\x0f"}}},
        {"application/x-lha", "LHA", {"lha", "lzh"}, {{2, "-lh"}, {2, "-lz"}}},
    };
    for (const DesktopContainerType& t : DesktopContainerTypes()) {
        if (!t.thumbnailed)
            continue;
        for (const auto& c : kContainers) {
            if (t.type != c.type)
                continue;
            PluginFormat f{c.code, t.comment, t.type, c.extensions, {}, true};
            for (const auto& [offset, bytes] : c.signatures) {
                PluginFormat::Signature s;
                PlaceSignature(s, offset, SignatureBytes(bytes.c_str()));
                f.signatures.push_back(std::move(s));
            }
            formats.push_back(std::move(f));
        }
    }
    return formats;
}

}  // namespace quorrel_plugin
