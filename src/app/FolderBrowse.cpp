#include "app/FolderBrowse.h"

#include <algorithm>
#include <system_error>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

int NaturalCompare(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    int tie = 0;  // the first difference that the order above does not count
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const size_t startA = i, startB = j;
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            const size_t digitsA = i, digitsB = j;
            while (i < a.size() && IsDigit(a[i]))
                ++i;
            while (j < b.size() && IsDigit(b[j]))
                ++j;
            // Without leading zeros, more digits is a larger value; equal lengths compare digit by digit.
            const std::string_view valueA = a.substr(digitsA, i - digitsA);
            const std::string_view valueB = b.substr(digitsB, j - digitsB);
            if (valueA.size() != valueB.size())
                return valueA.size() < valueB.size() ? -1 : 1;
            if (const int c = valueA.compare(valueB); c != 0)
                return c;
            if (tie == 0 && (digitsA - startA) != (digitsB - startB))
                tie = (digitsA - startA) < (digitsB - startB) ? -1 : 1;
            continue;
        }
        const char ca = Lower(a[i]), cb = Lower(b[j]);
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        if (tie == 0 && a[i] != b[j])
            tie = static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return tie;
}

std::vector<std::filesystem::path> FolderFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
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
    long index = step > 0 ? (present ? at + 1 : at) : at - 1;
    for (long tried = 0; tried < (present ? n - 1 : n); ++tried, index += step > 0 ? 1 : -1) {
        const std::filesystem::path& candidate = files[size_t(((index % n) + n) % n)];
        if (canShow(candidate))
            return candidate;
    }
    return std::nullopt;
}
