// libancient as a second, independent reader of packed files (test-only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ancientreader {

// False when the tests were built without libancient.
bool Available();

// The unpacked bytes, or nothing with the reason in *error.
std::optional<std::vector<uint8_t>> Unpack(const std::vector<uint8_t>& file, std::string* error);

}  // namespace ancientreader
