/*
 * Checks and rewrites path and metadata bytes so that they can be shown or stored as UTF-8, and
 * answers simple questions about '/'-separated paths. One decoder, sequenceLength, decides what is
 * well formed for the check, the Latin-1 fallback and the escaping, so the three cannot disagree.
 * The functions share no state and work on the text alone, without touching the file system.
 */
#include "platform/files/PathText.h"

#include <algorithm>

#include <cstdint>

namespace ovelmere::platform {
namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when none starts there.
size_t sequenceLength(std::string_view bytes, size_t at)
{
    const auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    const uint8_t first = byte(at);
    if (first < 0x80)
        return 1;
    size_t length = 0;
    // These bounds apply to the second byte only. Later bytes have the full range 0x80 to 0xBF.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0)
            low = 0xA0;  // overlong
        if (first == 0xED)
            high = 0x9F;  // surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0)
            low = 0x90;  // overlong
        if (first == 0xF4)
            high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    // This must come before the reads below: a lone 0xC3 at the end asks for two bytes where one
    // is left.
    if (at + length > bytes.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

void appendHex(std::string& text, uint8_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += "\\x";
    text += kDigits[value >> 4];
    text += kDigits[value & 0xF];
}

}  // namespace

bool isUtf8(std::string_view bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t length = sequenceLength(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string metadataTextAsUtf8(std::string_view bytes)
{
    if (isUtf8(bytes))
        return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = uint8_t(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // Every Latin-1 byte from 0x80 up fits in two bytes: 0xA9 gives 0xC0 | 2 = 0xC2, then
            // 0x80 | 0x29 = 0xA9.
            text += char(0xC0 | (byte >> 6));
            text += char(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::string escapedPathText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t first = uint8_t(bytes[at]);
        const size_t length = sequenceLength(bytes, at);
        if (length == 0 || first < 0x20 || first == 0x7F) {
            appendHex(text, first);
            // Only one byte is passed over, so the next is judged afresh and may start a good
            // sequence.
            ++at;
        } else if (first == '\\') {
            text += "\\\\";
            ++at;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

std::string parentPathText(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool climbsOutOfItsFolder(std::string_view path)
{
    size_t start = 0;
    // The bound includes the size itself, where substr still gives an empty component. After the
    // last component start is size + 1, which ends the loop.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace ovelmere::platform
