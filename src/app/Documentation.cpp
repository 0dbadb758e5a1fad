/*
 * Builds what the documentation window shows: a fixed header in coloured runs, and the raw text of
 * a file looked up from the program's own path. The list from DocFileCandidates feeds
 * ReadDocumentationFile, which stops at the first file that opens and reports its path, in the
 * form DocWindowTitle takes. Nothing is kept between calls.
 */
#include "app/Documentation.h"

#include <cstdio>

#include "app/ViewerText.h"

namespace {
constexpr uint32_t kOrange = 0xFF8000;
constexpr uint32_t kYellow = 0xFFFF00;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kCyan = 0x00FFFF;
constexpr uint32_t kWhite = 0xFFFFFF;

// Two characters a pair, so the 48 pairs closing the header make 96 columns, within kDocColumns;
// zero or less gives an empty string.
std::string SlashPairs(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "/\\";
    return s;
}
}  // namespace

std::vector<DocRun> DocumentationHeaderRuns()
{
    // No run implies a separator: spaces and "\r\n" between neighbours have to be inside the
    // texts.
    return {
        {kOrange, "Quorrel"},
        {kYellow, "\r\n" + VersionLine() +
                      "\r\n"
                      "A viewer for the pictures of the Atari ST, Amiga and Falcon.\r\n"
                  "It reads, it unpacks, it cycles colours, it saves PNG files."},
        {kGreen, "\r\n\r\nPlease let me spend my time writing code, not help files. ;)\r\n\r\nA file called "},
        {kCyan, "Quorrel.txt "},
        {kGreen, "should be included with this viewer. If so, it is displayed below (following the "},
        {kWhite, SlashPairs(4) + " "},
        {kGreen, "line). Please read it. In addition to rambling, it contains a lot of useful information!\r\n\r\n"
                 "If the text file is missing, drop me a line and ask for it: \""},
        {kYellow, "Quo"},
        {kGreen, "\", or in full \""},
        {kYellow, "Quorrel"},
        {kGreen, "\". ;)"},
        {kYellow, "\r\n\r\nThe Quorrel project\r\nSend word through the project's issue tracker\r\n"
                  "Pictures and packed files that do not open are welcome"},
        {kWhite, "\r\n\r\n" + SlashPairs(48)},
    };
}

std::filesystem::path DocFilePath(const std::filesystem::path& programPath)
{
    std::filesystem::path doc = programPath;
    doc.replace_extension(".txt");
    return doc;
}

std::vector<std::filesystem::path> DocFileCandidates(const std::filesystem::path& programPath)
{
    std::vector<std::filesystem::path> candidates{DocFilePath(programPath)};
    const std::filesystem::path bin = programPath.parent_path();
    // For /usr/bin/quorrel this gives /usr/share/doc/quorrel/quorrel.txt.
    const std::filesystem::path shared =
        bin.parent_path() / "share" / "doc" / "quorrel" / DocFilePath(programPath.filename());
    if (shared != candidates.front())
        candidates.push_back(shared);
    return candidates;
}

std::string ReadDocumentationFile(const std::vector<std::filesystem::path>& candidates,
                                  std::filesystem::path* found)
{
    for (const std::filesystem::path& path : candidates) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            continue;
        // Set as soon as a file opens, so an empty result with a path here differs from no file
        // opening, which leaves *found untouched.
        if (found)
            *found = path;
        std::string text(kDocFileLimit, '\0');
        const size_t n = std::fread(text.data(), 1, text.size(), f);
        std::fclose(f);
        // Cuts the buffer to the bytes read; a longer file ends at the limit, possibly in
        // mid-line.
        text.resize(n);
        return text;
    }
    return {};
}

std::string DocWindowTitle(const std::filesystem::path& shownFile)
{
    if (shownFile.empty())
        return kDocWindowTitle;
    return std::string(kDocWindowTitle) + " - " + shownFile.filename().string();
}
