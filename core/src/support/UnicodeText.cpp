#include "support/UnicodeText.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <cstdint>
#include <utility>

namespace ovelmere::core {
namespace {

bool isWhiteSpace(uint32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
           c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point starting at `i` and its length in bytes; malformed bytes count as one
// non-space code point each.
std::pair<uint32_t, size_t> decodeAt(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return {0xfffd, 1};
    uint32_t c = length == 1 ? lead : lead & (0xff >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return {0xfffd, 1};
        c = (c << 6) | (byte(i + k) & 0x3f);
    }
    return {c, length};
}

}  // namespace

std::string lowerCaseFullUtf8(std::string_view text)
{
    std::string lower;
    icu::StringByteSink<std::string> sink(&lower);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    if (U_FAILURE(status))  // only for text past 2 GiB
        return std::string(text);
    return lower;
}

std::string trimUnicodeWhiteSpace(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size()) {
        const auto [c, length] = decodeAt(text, begin);
        if (!isWhiteSpace(c))
            break;
        begin += length;
    }
    size_t end = begin;
    for (size_t i = begin; i < text.size();) {
        const auto [c, length] = decodeAt(text, i);
        i += length;
        if (!isWhiteSpace(c))
            end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

bool isKindToken(std::string_view token)
{
    if (token.empty() || token.size() > 96)
        return false;
    for (char c : token)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

}  // namespace ovelmere::core
