// The order file managers show names in.
#pragma once

#include <string_view>

// Negative, 0 or positive as a sorts before, with or after b: letters without
// regard to case, runs of digits by their value ("pic9" before "pic10"). Names
// that differ only in case or in leading zeros still get a fixed order.
int NaturalCompare(std::string_view a, std::string_view b);
