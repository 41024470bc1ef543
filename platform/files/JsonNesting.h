#pragma once

#include <string_view>

namespace ovelmere::platform {

// The deepest nesting of arrays and objects that readers of outside JSON accept. Writing or
// walking a value nested far deeper recurses once per level and can overflow the stack.
inline constexpr int kJsonNestingLimit = 128;

// Whether the JSON text nests arrays and objects at most `limit` deep. Brackets inside strings
// do not count. Linear in the text; says nothing else about whether the text is valid.
inline bool jsonNestingWithin(std::string_view text, int limit = kJsonNestingLimit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

}  // namespace ovelmere::platform
