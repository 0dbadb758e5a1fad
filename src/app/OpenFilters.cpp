/*
 * Builds the filter lists of the file dialogs, the Open list from the image class table and the
 * container patterns. Pattern lists are split at semicolons, gathered per family or for all
 * formats, then sorted, stripped of repeats and joined again. Nothing is cached here: each call
 * for the Open list reads the table as it stands.
 */
#include "app/OpenFilters.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "containers/Containers.h"
#include "core/ImgClasses.h"

namespace {

// Made where they are used: a std::string constant would be built at start-up.
FileFilter AllFiles() { return {"All files (*.*)", "*.*"}; }
FileFilter PngFiles() { return {"PNG (*.png)", "*.png"}; }
constexpr const char* kPngPatterns = "*.png";

// The ";"-separated patterns of a list.
std::vector<std::string> SplitPatterns(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        // Without a further semicolon find gives npos, which min turns into the list's end; start
        // then becomes size + 1 and ends the loop.
        const size_t end = std::min(list.find(';', start), list.size());
        // Empty pieces are dropped: "*.a;;*.b" gives two patterns and an empty list none.
        if (end > start)
            out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Sorted, each pattern once, joined by ";".
std::string JoinSorted(std::vector<std::string> patterns)
{
    // unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(patterns.begin(), patterns.end());
    patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    std::string joined;
    for (const std::string& p : patterns)
        joined += (joined.empty() ? "" : ";") + p;
    return joined;
}

bool LessIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // tolower is undefined for negative values other than EOF, which a plain char can hold for
        // non-ASCII bytes.
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::string AllSupportedPatterns()
{
    std::vector<std::string> patterns;
    const ImgClassTable& table = GetImgClassTable();
    for (uint32_t i = 0; i < table.count; ++i)
        if (const char* list = table.entries[i].filePattern)
            for (std::string& p : SplitPatterns(list))
                if (p != kPngPatterns)
                    patterns.push_back(std::move(p));
    for (const std::string& p : ContainerFilePatterns())
        patterns.push_back(p);
    return JoinSorted(std::move(patterns));
}

std::vector<FileFilter> OpenFileFilters()
{
    // The family rows: each class adds its patterns to its family's row.
    std::vector<std::pair<std::string, std::vector<std::string>>> families;
    const ImgClassTable& table = GetImgClassTable();
    for (uint32_t i = 0; i < table.count; ++i) {
        const ImgClassInfo& c = table.entries[i];
        if (!c.openFamily)
            continue;
        // Classes share a row only when their family texts match exactly, case included.
        auto row = std::find_if(families.begin(), families.end(),
                                [&c](const auto& f) { return f.first == c.openFamily; });
        if (row == families.end())
            row = families.insert(families.end(), {c.openFamily, {}});
        // openPatterns, when set, replaces filePattern in the family row; with neither, the row
        // still exists but gains no pattern.
        const char* patterns = c.openPatterns ? c.openPatterns : c.filePattern;
        for (std::string& p : SplitPatterns(patterns ? patterns : ""))
            row->second.push_back(std::move(p));
    }
    // Disk images and archives open as folders of pictures.
    std::string containerText = "Disk images and archives (";
    for (const std::string& p : ContainerFilePatterns())
        containerText += (containerText.back() == '(' ? "" : ", ") + p;
    // Added before the sort so that it takes its alphabetical place among the families.
    families.push_back({containerText + ")", ContainerFilePatterns()});
    std::stable_sort(families.begin(), families.end(),
                     [](const auto& a, const auto& b) { return LessIgnoringAsciiCase(a.first, b.first); });

    // The first and last rows are added outside the sort, which keeps them at the ends.
    std::vector<FileFilter> filters{{"All supported formats", AllSupportedPatterns()}};
    for (auto& [text, patterns] : families)
        filters.push_back({text, JoinSorted(std::move(patterns))});
    filters.push_back(AllFiles());
    return filters;
}

std::vector<FileFilter> SaveFileFilters() { return {PngFiles(), AllFiles()}; }
std::vector<FileFilter> AllFilesFilters() { return {AllFiles()}; }
std::vector<FileFilter> AnimationSaveFilters() { return {PngFiles(), {"GIF (*.gif)", "*.gif"}, AllFiles()}; }
