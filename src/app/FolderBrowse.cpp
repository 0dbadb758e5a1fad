/*
 * Lists a folder in natural name order and steps through that list circularly from a current file.
 * NextInFolder searches by bisection, so it needs the order FolderFiles produces.
 */
#include "app/FolderBrowse.h"

#include <algorithm>
#include <system_error>

std::vector<std::filesystem::path> FolderFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // An error while reading ends the listing but keeps the files found so far.
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so one entry that cannot be examined is skipped without ending the
        // loop.
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end(), [](const std::filesystem::path& x, const std::filesystem::path& y) {
        return NaturalCompare(x.filename().native(), y.filename().native()) < 0;
    });
    return files;
}

std::optional<std::filesystem::path> NextInFolder(const std::vector<std::filesystem::path>& files,
                                                  const std::filesystem::path& current, int step,
                                                  const std::function<bool(const std::filesystem::path&)>& canShow)
{
    const long n = long(files.size());
    if (n == 0 || step == 0)
        return std::nullopt;
    const std::string name = current.filename().native();
    // Where the current file stands: its own index, or the place it would take.
    const auto place = std::lower_bound(files.begin(), files.end(), name, [](const std::filesystem::path& f,
                                                                             const std::string& key) {
        return NaturalCompare(f.filename().native(), key) < 0;
    });
    const long at = long(place - files.begin());
    const bool present = place != files.end() && place->filename() == current.filename();
    // With a, b, d and the missing c, the place is 2: forward starts at d, backward at b.
    long index = step > 0 ? (present ? at + 1 : at) : at - 1;
    // One try fewer when the current file is listed, so the round stops before reaching it. The
    // double modulo wraps negatives: index -1 of 3 becomes 2.
    for (long tried = 0; tried < (present ? n - 1 : n); ++tried, index += step > 0 ? 1 : -1) {
        const std::filesystem::path& candidate = files[size_t(((index % n) + n) % n)];
        if (canShow(candidate))
            return candidate;
    }
    return std::nullopt;
}
