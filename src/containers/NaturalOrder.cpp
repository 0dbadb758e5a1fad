/*
 * Compares two names in one pass from the left: digit runs by value, other characters in lower
 * case, and the first difference decides. A difference only in case or leading zeros is kept aside
 * and returned when all else is equal, so 0 means identical strings.
 */
#include "containers/NaturalOrder.h"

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
            // The first such difference stays: "a01" against "a1" skips one zero against none, so
            // tie is 1 and "a1" comes first.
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
    // A name that is the start of the other comes first, whatever tie says.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return tie;
}
