// The pictures that the grid of thumbnails shows, behind one small
// interface: a folder's files today; a disk image's or an archive's members
// can be a source of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/OpenFlow.h"

struct PictureEntry {
    std::string name;             // shown under the thumbnail
    std::filesystem::path path;   // what opens it: the file (a member: the container's path and its name)
    int64_t modified = 0;         // last change, seconds since 1970
    bool operator==(const PictureEntry&) const = default;
};

class PictureSource {
public:
    virtual ~PictureSource() = default;
    // The grid window's title.
    virtual std::string Title() const = 0;
    // Every entry, in the order the viewer steps through them.
    virtual std::vector<PictureEntry> Entries() const = 0;
    // Reads one entry through the open flow. Safe on any thread.
    virtual OpenResult Open(const PictureEntry& entry, OpenedPicture& picture) const = 0;
    // The folder whose changes add or remove entries; empty when none.
    virtual std::filesystem::path WatchedFolder() const = 0;
    // True when the entries are files of their own, which the desktop's
    // thumbnail cache may hold.
    virtual bool FilesOfTheirOwn() const = 0;
};

// The regular files of a folder, in FolderFiles' order.
class FolderSource final : public PictureSource {
public:
    explicit FolderSource(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::string Title() const override;
    std::vector<PictureEntry> Entries() const override;
    OpenResult Open(const PictureEntry& entry, OpenedPicture& picture) const override;
    std::filesystem::path WatchedFolder() const override { return folder_; }
    bool FilesOfTheirOwn() const override { return true; }

private:
    std::filesystem::path folder_;
};

// The entries as the grid shows them: the one whose path is `first` (the
// shown picture), then those the viewer steps to from it, going round at the
// end. When `first` is not among them, the order starts where it would stand.
std::vector<PictureEntry> InViewOrder(std::vector<PictureEntry> entries, const std::filesystem::path& first);
