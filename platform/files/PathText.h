#pragma once

#include <string>
#include <string_view>

namespace ovelmere::platform {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF). A file name is bytes; only such names cross to the catalogue.
bool isUtf8(std::string_view bytes);

// Metadata text as UTF-8: well-formed UTF-8 as it stands, anything else read byte by byte as
// Latin-1, the single-byte set older cameras and tools write (0xA9 is the copyright sign).
std::string metadataTextAsUtf8(std::string_view bytes);

// A path as readable, valid UTF-8 text for messages and logs: each byte that is not part
// of a well-formed UTF-8 sequence, and each control character, is written as \xHH
// (upper-case hex), and a backslash as \\, so that two different names never read the same.
std::string escapedPathText(std::string_view bytes);

// The folder holding `path`, by its last '/': "/" for an entry at the root, empty when the
// path has no '/'.
std::string parentPathText(const std::string& path);

// Whether `path` holds a ".." component: joined below a folder, it could climb out of it.
bool climbsOutOfItsFolder(std::string_view path);

}  // namespace ovelmere::platform
