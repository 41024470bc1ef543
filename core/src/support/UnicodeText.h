#pragma once

#include <string>
#include <string_view>

namespace ovelmere::core {

// Trims Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string trimUnicodeWhiteSpace(std::string_view text);

// A kind token: 1 to 96 bytes, each a lowercase ASCII letter, an ASCII digit or "_".
bool isKindToken(std::string_view token);

}  // namespace ovelmere::core
