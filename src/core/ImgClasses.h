// The class table: one record per picture class present in the build, filled
// at start-up in the order of ImgClassCodes, and the choice of a class for a
// file by detection score.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

class Img;
struct ImgDesc;

// Detection: data holds `available` bytes (plus one zero byte behind them) of
// the file or of its unpacked form. Returns 0 (not this format), 1000 (match
// with an own extension) or a small positive number for weaker evidence.
using ImgDetectFn = int32_t (*)(const uint8_t* data, uint32_t available, uint32_t fileSize,
                                const std::filesystem::path& fileName, const char* extension);
using ImgCreateFn = std::unique_ptr<Img> (*)();

// The picture a file's header announces, for planning memory before the file
// is read: width x height pixels of bytesPerPixel bytes once decoded.
struct ImgClaim {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    uint64_t bytes() const { return uint64_t(width) * height * bytesPerPixel; }
};
// Optional per class: when `data` (the first `available` bytes of a file or of
// its unpacked form) starts with the class's header, fills *claim from it and
// returns 1; otherwise returns 0. The rest of the file is not looked at, so
// the claim may be larger than what the file can hold.
using ImgClaimFn = int (*)(const uint8_t* data, uint32_t available, ImgClaim* claim);

// A signature that names a class's files for the desktop's type detection:
// the string `value` at `offset` and, when andValue is set, andValue at
// andOffset as well. Bytes that are no text are written "\\x00".
struct ImgMagic {
    const char* value = nullptr;
    uint32_t offset = 0;
    const char* andValue = nullptr;
    uint32_t andOffset = 0;
};

struct ImgClassInfo {
    const char* displayName = nullptr;
    const char* filePattern = nullptr;  // "*.pi1;*.pi2"
    const char* className = nullptr;    // "Img" + code
    uint32_t version = 0;               // major << 16 | minor
    ImgCreateFn create = nullptr;
    ImgDetectFn detect = nullptr;
    ImgClaimFn claim = nullptr;  // classes whose header states a size that can be large

    // The Open dialog's row of the class's family, "DEGAS (*.pc1, *.pi1)":
    // classes that give the same text share one row, which lists their
    // patterns together. Null for a class that only writes.
    const char* openFamily = nullptr;
    // The patterns the family row lists for this class when they are not
    // filePattern; null when they are.
    const char* openPatterns = nullptr;
    const char* mimeType = nullptr;  // "image/x-degas"; null for a class that only writes
    // Signatures strong enough to name the format even when another type
    // claims the same extension (".img" disk images, ".spc" certificates).
    std::span<const ImgMagic> magic = {};
};

// The create function of a class.
template <class T>
std::unique_ptr<Img> CreateImgOf()
{
    return std::make_unique<T>();
}

// The body of a class provider: *info becomes `record`, with T's create function.
template <class T>
ImgClassInfo* ProvideImgClass(ImgClassInfo* info, ImgClassInfo record)
{
    record.create = CreateImgOf<T>;
    *info = record;
    return info;
}

namespace img_detect_detail {
// A class's own detection that leaves out the file name (and maybe the file
// size), with optional trailing out-parameters that the class choice does
// not want: they get null (or false).
template <class... Rest>
int32_t Call(int32_t (*detect)(const uint8_t*, uint32_t, uint32_t, const char*, Rest...), const uint8_t* data,
             uint32_t available, uint32_t fileSize, const char* extension)
{
    return detect(data, available, fileSize, extension, Rest{}...);
}
template <class... Rest>
int32_t Call(int32_t (*detect)(const uint8_t*, uint32_t, const char*, Rest...), const uint8_t* data,
             uint32_t available, uint32_t, const char* extension)
{
    return detect(data, available, extension, Rest{}...);
}
inline int32_t Call(int32_t (*detect)(const uint8_t*, uint32_t), const uint8_t* data, uint32_t available, uint32_t,
                    const char*)
{
    return detect(data, available);
}
}  // namespace img_detect_detail

// DetectEntry<DetectXXX> is the ImgDetectFn of a class whose detection takes
// fewer parameters: it passes on the ones DetectXXX has.
template <auto Detect>
int32_t DetectEntry(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                    const char* extension)
{
    return img_detect_detail::Call(Detect, data, available, fileSize, extension);
}

constexpr uint32_t ImgVersion(uint32_t major, uint32_t minor) { return (major << 16) | minor; }

// The 44 codes in table order, null-terminated.
extern const char* const ImgClassCodes[45];

// Entry points found by name: the class providers "GetImgClassInfo" + code and
// the module initialisers "InitImgAtariIfPresent" and "InitImgDecompressionIfPresent".
using ImgClassProvider = ImgClassInfo* (*)(ImgClassInfo*);
using ImgModuleInitialiser = int (*)();
struct ImgEntryPoint {
    const char* name;
    ImgClassProvider provider;        // for "GetImgClassInfo..." names
    ImgModuleInitialiser initialiser; // for "Init...IfPresent" names
};
// Returns the entry point of that name, or null when the build has none.
using ImgEntryPointLookup = const ImgEntryPoint* (*)(const char* name);

struct ImgClassTable {
    ImgClassInfo entries[256];
    uint32_t count = 0;
    bool initialised = false;
};

// Fills the table once (a second call returns 1 at once). Returns 0 when an
// initialiser fails.
int InitImgClasses(unsigned wideNames, ImgEntryPointLookup lookup);
// Empties the table so that a test can fill it with its own providers.
void ResetImgClasses();
const ImgClassTable& GetImgClassTable();

int GetImgClassEntry(uint32_t index, const char** displayName, const char** filePattern, const char** className,
                     uint32_t* version);

// Chooses and creates the class for desc->fileName (desc->paletteState must be
// set). Returns null for an unknown format or an unreadable head; then
// *pendingError (when given) holds the probe's error text (the system's reason
// when the file could not be opened or read), empty for an unknown format.
// *claim (when given) receives the chosen class's claim on the head, or stays
// empty when the class makes none.
std::unique_ptr<Img> ChooseImgClass(ImgDesc* desc, std::string* pendingError = nullptr, ImgClaim* claim = nullptr);

// The largest picture that any class claims for the head of the file at
// `path` (read as it is, not unpacked); false when none claims one or the
// file cannot be read.
bool ClaimLargestPicture(const std::filesystem::path& path, ImgClaim* claim);
// The same for a file's first bytes in memory.
bool ClaimLargestPicture(std::span<const uint8_t> bytes, ImgClaim* claim);

// True when one of the "*"- and ";"-separated tokens of a class's file
// pattern ("*.pi1;*.pi2") equals the extension (".PI1"), ignoring ASCII case.
// Detection functions test their own extensions through it.
bool ExtensionInPattern(const char* pattern, const char* extension);

// Version as "major.minor" with two minor digits.
std::string FormatImgVersion(uint32_t version);
