#include "core/ImgClasses.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Img.h"

const char* const ImgClassCodes[45] = {"BMP", "CA1", "FTC", "GIF", "GOD", "HRM", "IFF", "ILC", "IMG", "JPG",
                                       "NEO", "PAC", "PBX", "PC1", "PCI", "PCS", "PCX", "PI1", "PNG", "PNM",
                                       "RAW", "SPC", "SPX", "SSB", "TGA", "TIF", "TNY", "TRP", "TRU",
                                       "PI4", "XGA", "TG1", "TCP",
                                       "PNT", "CRG", "KID", "MPP",
                                       "ART", "MBK",
                                       "FLM", "VMS", "SEQ", "ANM", "ANI", nullptr};

namespace {

ImgClassTable g_table;

constexpr uint32_t kExtensionMark = 0x80000000u;
constexpr uint32_t kHeadBytes = 131072;

bool EqualIgnoringAsciiCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The class choice's working storage, kept per thread so that a batch of
// files does not allocate it for each one: the probe that loads a file's head
// (an Img of several kilobytes) and the score and claim lists.
struct ChoiceScratch {
    std::unique_ptr<Img> probe = std::make_unique<Img>();
    std::vector<uint32_t> score;
    std::vector<ImgClaim> claims;
    bool busy = false;
    // The probe as a new one would be, keeping its storage.
    void Clear()
    {
        probe->ReleaseAll();
        probe->memory.reset();
        probe->paletteState = nullptr;
        probe->errorText.clear();
        probe->errorFile.clear();
        probe->fileSize = probe->dataSize = probe->unpackedSize = 0;
        std::memset(probe->header, 0, sizeof probe->header);
    }
};
thread_local ChoiceScratch t_choiceScratch;

// Marks the storage as in use for the time of one choice.
class ScratchLent {
public:
    explicit ScratchLent(ChoiceScratch& work) : work_(work)
    {
        work_.Clear();
        work_.busy = true;
    }
    ~ScratchLent()
    {
        work_.Clear();
        work_.busy = false;
    }
    ScratchLent(const ScratchLent&) = delete;
    ScratchLent& operator=(const ScratchLent&) = delete;

private:
    ChoiceScratch& work_;
};

// Prepares desc for a read as Img::ResetDesc does, and forgets what an earlier
// (trial) read wrote into the shared palette state, keeping the packer number.
void PrepareForRead(Img& image, ImgDesc* desc)
{
    image.ResetDesc(desc);
    if (desc->paletteState)
        desc->paletteState->ClearReaderOutput();
}

}  // namespace

bool ExtensionInPattern(const char* pattern, const char* extension)
{
    if (!pattern)
        return false;
    std::string token;
    for (const char* p = pattern;; ++p) {
        if (*p == '*' || *p == ';' || *p == 0) {
            if (!token.empty() && EqualIgnoringAsciiCase(token, extension))
                return true;
            token.clear();
            if (*p == 0)
                return false;
        } else {
            token += *p;
        }
    }
}

int InitImgClasses(unsigned wideNames, ImgEntryPointLookup lookup)
{
    if (g_table.initialised)
        return 1;
    g_wideNames = wideNames;
    for (const char* name : {"InitImgAtariIfPresent", "InitImgDecompressionIfPresent"}) {
        const ImgEntryPoint* e = lookup ? lookup(name) : nullptr;
        if (e && e->initialiser && !e->initialiser())
            return 0;
    }
    g_table.count = 0;
    for (int i = 0; ImgClassCodes[i]; ++i) {
        const std::string name = std::string("GetImgClassInfo") + ImgClassCodes[i];
        const ImgEntryPoint* e = lookup ? lookup(name.c_str()) : nullptr;
        if (!e || !e->provider || g_table.count >= 256)
            continue;
        e->provider(&g_table.entries[g_table.count]);
        ++g_table.count;
    }
    g_table.initialised = true;
    return 1;
}

void ResetImgClasses() { g_table = ImgClassTable{}; }

const ImgClassTable& GetImgClassTable() { return g_table; }

int GetImgClassEntry(uint32_t index, const char** displayName, const char** filePattern, const char** className,
                     uint32_t* version)
{
    if (index >= g_table.count)
        return 0;
    const ImgClassInfo& e = g_table.entries[index];
    if (displayName)
        *displayName = e.displayName;
    if (filePattern)
        *filePattern = e.filePattern;
    if (className)
        *className = e.className;
    if (version)
        *version = e.version;
    return 1;
}

std::string FormatImgVersion(uint32_t version)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u", version >> 16, version & 0xFFFFu);
    return text;
}

bool ClaimLargestPicture(const std::filesystem::path& path, ImgClaim* claim)
{
    *claim = ImgClaim{};
    std::string reason;
    std::FILE* file = OpenInputFile(path, &reason);
    if (!file)
        return false;
    // Headers that state a size are short; a few kilobytes hold any of them.
    uint8_t head[4096 + 1] = {};
    const uint32_t available = uint32_t(std::fread(head, 1, sizeof head - 1, file));
    std::fclose(file);
    return ClaimLargestPicture(std::span<const uint8_t>(head, available), claim);
}

bool ClaimLargestPicture(std::span<const uint8_t> bytes, ImgClaim* claim)
{
    *claim = ImgClaim{};
    uint8_t head[4096 + 1] = {};
    const uint32_t available = uint32_t(std::min<size_t>(bytes.size(), sizeof head - 1));
    if (available > 0)
        std::memcpy(head, bytes.data(), available);
    bool found = false;
    for (uint32_t i = 0; i < g_table.count; ++i) {
        ImgClaim c;
        const ImgClassInfo& e = g_table.entries[i];
        if (e.claim && e.claim(head, available, &c) && (!found || c.bytes() > claim->bytes())) {
            *claim = c;
            found = true;
        }
    }
    return found;
}

std::unique_ptr<Img> ChooseImgClass(ImgDesc* desc, std::string* pendingError, ImgClaim* claimOut)
{
    if (claimOut)
        *claimOut = ImgClaim{};
    const std::string extension = GetExtension(desc->fileName);

    // The thread's probe and lists, unless a read inside this choice chooses again.
    std::optional<ChoiceScratch> nested;
    ChoiceScratch& work = t_choiceScratch.busy ? nested.emplace() : t_choiceScratch;
    const ScratchLent lent(work);
    Img* const probe = work.probe.get();
    probe->memory = desc->memory;
    probe->paletteState = desc->paletteState;
    const uint8_t* data = nullptr;
    uint32_t available = 0, fileSize = 0;
    uint8_t packer = 0;
    uint8_t* unpacked = nullptr;
    if (!probe->LoadHead(desc->fileName, kHeadBytes, &data, &available, &fileSize, &packer, &unpacked)) {
        if (pendingError)
            *pendingError = probe->errorText;
        return nullptr;
    }
    if (desc->paletteState)
        desc->paletteState->packer = packer;

    const uint32_t count = g_table.count;
    std::vector<uint32_t>& score = work.score;
    std::vector<ImgClaim>& claims = work.claims;
    score.assign(count, 0);
    claims.assign(count, ImgClaim{});
    for (uint32_t i = 0; i < count; ++i) {
        const ImgClassInfo& e = g_table.entries[i];
        if (!e.detect)
            continue;
        const int32_t s = e.detect(data, available, fileSize, desc->fileName, extension.c_str());
        score[i] = s > 0 ? uint32_t(s) : 0;  // a negative score counts as no match
        if (score[i] != 0 && ExtensionInPattern(e.filePattern, extension.c_str()))
            score[i] |= kExtensionMark;
        if (score[i] != 0 && e.claim)
            e.claim(data, available, &claims[i]);
    }

    // The chosen class reads what the class choice has in memory: a packed
    // file's unpacked data, or a plain file that the head holds whole (most
    // pictures), which then need not be opened and read a second time. Below
    // 16 bytes the class's own open gives its own answer ("too small").
    const bool wholeFile = packer == 0 && available == fileSize && fileSize >= 16;
    ByteBuffer keptUnpacked;
    uint32_t diskSize = 0;
    if (packer != 0 || wholeFile) {
        keptUnpacked = std::move(probe->unpackedData);
        diskSize = packer != 0 ? probe->fileSize : fileSize;
    }
    work.Clear();

    uint32_t best = 0, bestCount = 0, chosen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = score[i] & ~kExtensionMark;
        if (s > best) {
            best = s;
            bestCount = 1;
            chosen = i;
        } else if (s == best && s != 0) {
            ++bestCount;
        }
    }
    if (best == 0)
        return nullptr;

    if (bestCount > 1) {
        // Tie: the classes that can actually read the file stay in the running.
        uint32_t successes = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t s = score[i];
            score[i] = 0;
            if ((s & ~kExtensionMark) != best)
                continue;
            const ImgClassInfo& e = g_table.entries[i];
            std::unique_ptr<Img> trial = e.create ? e.create() : nullptr;
            if (!trial)
                continue;
            PrepareForRead(*trial, desc);
            if (trial->Read(desc)) {
                ++successes;
                score[i] = s;
            }
        }
        if (successes == 0)
            return nullptr;
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i)
            if (score[i] != 0) {
                chosen = i;
                found = true;
            }
        if (successes >= 2)
            for (uint32_t i = 0; i < count; ++i)
                if (score[i] & kExtensionMark) {
                    chosen = i;
                    break;
                }
        *desc = ImgDesc{desc->fileName, desc->memory, 0, desc->paletteState};
        if (desc->paletteState)
            desc->paletteState->ClearReaderOutput();
    }

    const ImgClassInfo& e = g_table.entries[chosen];
    if (claimOut)
        *claimOut = claims[chosen];
    std::unique_ptr<Img> image = e.create ? e.create() : nullptr;
    if (!image)
        return nullptr;
    if (keptUnpacked) {
        image->fileSize = diskSize;
        image->unpackedData = std::move(keptUnpacked);
        image->unpackedSize = fileSize;
    }
    return image;
}
