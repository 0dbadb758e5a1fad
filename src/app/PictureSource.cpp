/*
 * Lists a folder's files as entries with name, path and time, opens one on request, and turns such
 * a list so that it starts at the shown picture. Nothing is kept between calls: Entries asks
 * FolderFiles again.
 */
#include "app/PictureSource.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "app/DisplayBitmap.h"
#include "app/FolderBrowse.h"

std::string FolderSource::Title() const { return folder_.string(); }

std::vector<PictureEntry> FolderSource::Entries() const
{
    std::vector<PictureEntry> entries;
    for (const std::filesystem::path& file : FolderFiles(folder_)) {
        PictureEntry e;
        e.name = file.filename().string();
        e.path = file;
        // A file whose time cannot be read is still listed, with modified left at 0.
        std::error_code ec;
        const auto time = std::filesystem::last_write_time(file, ec);
        if (!ec) {
            const auto system = std::chrono::file_clock::to_sys(time);
            e.modified = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

OpenResult FolderSource::Open(const PictureEntry& entry, OpenedPicture& picture) const
{
    std::filesystem::path fullPath;
    return OpenPictureFile(entry.path, fullPath, picture, kMaxDisplayPixels);
}

std::vector<PictureEntry> InViewOrder(std::vector<PictureEntry> entries, const std::filesystem::path& first)
{
    const std::string name = first.filename().string();
    auto at = std::find_if(entries.begin(), entries.end(), [&](const PictureEntry& e) { return e.path == first; });
    // This needs the entries already in natural name order: with 1, 3, 5 and a missing 4, the
    // result is 5, 1, 3. No greater name leaves the list as it was.
    if (at == entries.end())
        at = std::find_if(entries.begin(), entries.end(),
                          [&](const PictureEntry& e) { return NaturalCompare(e.name, name) > 0; });
    std::rotate(entries.begin(), at, entries.end());
    return entries;
}
