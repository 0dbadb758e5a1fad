// The class table: one record per picture class present in the build, filled
// at start-up in the order of ImgClassCodes, and the choice of a class for a
// file by detection score.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class Img;
struct ImgDesc;

// Detection: data holds `available` bytes (plus one zero byte behind them) of
// the file or of its unpacked form. Returns 0 (not this format), 1000 (match
// with an own extension) or a small positive number for weaker evidence.
using ImgDetectFn = int32_t (*)(const uint8_t* data, uint32_t available, uint32_t fileSize,
                                const std::filesystem::path& fileName, const char* extension);
using ImgCreateFn = std::unique_ptr<Img> (*)();

struct ImgClassInfo {
    const char* displayName = nullptr;
    const char* filePattern = nullptr;  // "*.pi1;*.pi2"
    const char* className = nullptr;    // "Img" + code
    uint32_t version = 0;               // major << 16 | minor
    ImgCreateFn create = nullptr;
    ImgDetectFn detect = nullptr;
};

constexpr uint32_t ImgVersion(uint32_t major, uint32_t minor) { return (major << 16) | minor; }

// The 29 codes in table order, null-terminated.
extern const char* const ImgClassCodes[30];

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
// *pendingError (when given) holds the probe's error text, empty when the file
// merely could not be opened.
std::unique_ptr<Img> ChooseImgClass(ImgDesc* desc, std::string* pendingError = nullptr);

// True when one of the "*"- and ";"-separated tokens of a class's file
// pattern ("*.pi1;*.pi2") equals the extension (".PI1"), ignoring ASCII case.
// Detection functions test their own extensions through it.
bool ExtensionInPattern(const char* pattern, const char* extension);

// Version as "major.minor" with two minor digits.
std::string FormatImgVersion(uint32_t version);
