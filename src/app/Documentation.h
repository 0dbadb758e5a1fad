// The documentation window's contents: the built-in header in coloured runs
// and the documentation file beside the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct DocRun {
    uint32_t colour;  // 0xRRGGBB
    std::string text; // line breaks are "\r\n"
};

inline constexpr const char* kDocWindowTitle = "Quorrel Documentation";
inline constexpr const char* kDocStatusText = "Hit Esc to close this documentation window";
inline constexpr uint32_t kDocFileColour = 0x00FF00;  // green
inline constexpr size_t kDocFileLimit = 65536;
// The guide's lines are at most this many characters; the window shows them whole.
inline constexpr int kDocColumns = 100;

// The header shown above the documentation file, in order.
std::vector<DocRun> DocumentationHeaderRuns();

// The documentation file of a program: its path with the extension replaced
// by ".txt", or with ".txt" added when the program's name has no extension.
std::filesystem::path DocFilePath(const std::filesystem::path& programPath);
// Where to look, in order: beside the program, then the installation's
// share/doc/quorrel folder (program in <prefix>/bin).
std::vector<std::filesystem::path> DocFileCandidates(const std::filesystem::path& programPath);

// The first 65,536 bytes of the first candidate that can be read; empty when
// none can. `found`, when given, receives that candidate's path.
std::string ReadDocumentationFile(const std::vector<std::filesystem::path>& candidates,
                                  std::filesystem::path* found = nullptr);
// The window's title: kDocWindowTitle and the name of the file shown, if any.
std::string DocWindowTitle(const std::filesystem::path& shownFile);
