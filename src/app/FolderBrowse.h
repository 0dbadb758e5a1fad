// Browsing the shown picture's folder: its files in the order a file manager
// shows them, and the next or previous one that the viewer can show, going
// round at the ends.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "containers/NaturalOrder.h"

// The regular files of `folder` (links to files included), by NaturalCompare
// of their names; empty when the folder cannot be read.
std::vector<std::filesystem::path> FolderFiles(const std::filesystem::path& folder);

// The first file after `current` (step > 0) or before it (step < 0) in `files`,
// which are in natural order, that `canShow` accepts; past the end it goes on
// from the other end. `current` itself is not offered; when it is no longer
// in the list, the files around its place are. Nothing when no file is accepted.
std::optional<std::filesystem::path> NextInFolder(const std::vector<std::filesystem::path>& files,
                                                  const std::filesystem::path& current, int step,
                                                  const std::function<bool(const std::filesystem::path&)>& canShow);
