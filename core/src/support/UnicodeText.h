#pragma once

#include <string>
#include <string_view>

namespace ovelmere::core {

// Trims Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string trimUnicodeWhiteSpace(std::string_view text);

// Lower case by the full Unicode case mapping, in no particular language: one code point may
// become several ("İ" gives "i" and U+0307) and a final capital sigma becomes "ς". Bytes that
// are not UTF-8 are kept as they are.
std::string lowerCaseFullUtf8(std::string_view text);

// A kind token: 1 to 96 bytes, each a lowercase ASCII letter, an ASCII digit or "_".
bool isKindToken(std::string_view token);

}  // namespace ovelmere::core
