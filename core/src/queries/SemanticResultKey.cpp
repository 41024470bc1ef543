/*
 * Turns a semantic search condition into the fixed-length key its stored result is filed under,
 * and holds the score threshold of each kind and breadth. The key is a SHA-256 over
 * length-prefixed fields: kind, normalised value, breadth and three constants describing the
 * model. The threshold table doubles as the test for a valid kind and breadth. Equal conditions
 * must always produce equal bytes, so a change to the fields, their order or their encoding
 * changes every key.
 */
#include "queries/SemanticResultKey.h"

#include <charconv>
#include <limits>

#include "platform/crypto/Digest.h"

namespace ovelmere::core {

namespace {

// These three strings are hashed into each key, so editing one makes results stored under the old
// keys unreachable.
constexpr std::string_view kModelName = "siglip2-base-patch16-256";
constexpr std::string_view kModelVersion = "1.0-onnx-fp32";
constexpr std::string_view kPreprocessing = "squash256_bilinear_v1";

bool isAsciiSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Unicode white space in UTF-8 beyond ASCII: U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000. Answers the byte length of the one at `at`, or 0.
size_t unicodeSpaceLength(std::string_view text, size_t at)
{
    // Reads past the end give 0, which matches no pattern, so a sequence cut off at the end of the
    // text is not taken for a space.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    if (isAsciiSpace(byte(at)))
        return 1;
    if (byte(at) == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0))
        return 2;
    if (byte(at) == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80)
        return 3;
    if (byte(at) == 0xE2 && byte(at + 1) == 0x80) {
        const unsigned third = byte(at + 2);
        if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF)
            return 3;
    }
    if (byte(at) == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F)
        return 3;
    if (byte(at) == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80)
        return 3;
    return 0;
}

std::string_view trimUnicodeSpace(std::string_view text)
{
    while (!text.empty()) {
        const size_t length = unicodeSpaceLength(text, 0);
        if (length == 0)
            break;
        text.remove_prefix(length);
    }
    // From the end: try every encoded length that could end here.
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        // The match must be exactly as long as the tail tested, so that it ends with the text. For
        // a trailing U+3000 (E3 80 80), lengths 1 and 2 start on a continuation byte and fail, and
        // length 3 matches.
        for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
            if (unicodeSpaceLength(text, text.size() - length) == length) {
                text.remove_suffix(length);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

// Writes the most significant byte first, independent of the machine's byte order: 258 in 4 bytes
// becomes 00 00 01 02.
void appendBigEndian(std::string& out, uint64_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length prefix keeps field borders distinct: "ab" then "c" and "a" then "bc" would otherwise
// hash the same bytes.
void appendField(std::string& out, std::string_view field)
{
    appendBigEndian(out, field.size(), 8);
    out.append(field);
}

}  // namespace

// Words are compared exactly, in lower case. The two kinds score on different scales, so their
// numbers cannot be compared with each other.
std::optional<double> semanticBreadthThreshold(std::string_view kind, std::string_view breadth)
{
    if (kind == "looks_like") {
        if (breadth == "narrow")
            return 0.118702;
        if (breadth == "medium")
            return 0.106733;
        if (breadth == "wide")
            return 0.098947;
    } else if (kind == "similar_to") {
        if (breadth == "narrow")
            return 0.879052;
        if (breadth == "medium")
            return 0.850348;
        if (breadth == "wide")
            return 0.781137;
    }
    return std::nullopt;
}

std::optional<int64_t> parsePhotoId(std::string_view text)
{
    text = trimUnicodeSpace(text);
    // std::from_chars does not accept a plus sign, so one is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Requires the whole text to be consumed: "12a" stops early and fails, as do "0", "-5" and a
    // number beyond 64 bits.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || id <= 0)
        return std::nullopt;
    return id;
}

std::optional<std::string> semanticResultKey(std::string_view kind, std::string_view value, std::string_view breadth)
{
    if (!semanticBreadthThreshold(kind, breadth))
        return std::nullopt;
    std::string valueBytes;
    if (kind == "looks_like") {
        if (trimUnicodeSpace(value).empty())
            return std::nullopt;
        // The text is hashed untrimmed, so "cat" and "cat " are separate searches; trimming only
        // serves to refuse a blank one.
        valueBytes = std::string(value);
    } else {
        const auto id = parsePhotoId(value);
        if (!id)
            return std::nullopt;
        // Printing the parsed number again gives one spelling per photo: " +007" and "7" both
        // become "7".
        valueBytes = std::to_string(*id);
    }
    std::string preimage = "ovelmere.semantic-result-key";
    appendBigEndian(preimage, 1, 4);
    for (std::string_view field : {kind, std::string_view(valueBytes), breadth, kModelName, kModelVersion, kPreprocessing})
        appendField(preimage, field);
    return platform::sha256Hex(preimage);
}

bool isSemanticKeyText(std::string_view key)
{
    if (key.size() != 64)
        return false;
    for (char c : key) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}  // namespace ovelmere::core
