#pragma once

#include <string_view>

namespace platform {

// Equality of two texts with ASCII letters compared without regard to case.
bool EqualFold(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (either letter case), -1 for any other character.
int HexValue(char c);

// s without the spaces and horizontal tabs at its start and end.
std::string_view TrimBlanks(std::string_view s);

// Equality of two texts in a time that depends on their lengths only, not on where they
// differ, so a guesser learns nothing from how long a refusal takes.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace platform
