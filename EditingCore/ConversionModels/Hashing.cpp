/*
 * Reduces each supported value to bytes and folds them one by one into a single running state, so
 * the order of calls matters. Variable-length input is preceded by its length or a presence flag,
 * which keeps neighbouring fields apart.
 */
#include "EditingCore/ConversionModels/Hashing.h"

#include <bit>
#include <string>

#include "EditingCore/ConversionModels/CanonicalText.h"

namespace ovelmere::editing {

void Hasher::combine(double value)
{
    if (value == 0)
        value = 0.0;  // -0 hashes as +0, as they compare equal
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    uint8_t bytes[8];
    // Shifting takes the lowest byte first on any machine, so the hash does not depend on its byte
    // order.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    combineBytes(bytes, 8);
}

void Hasher::combine(int64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    combineBytes(bytes, 8);
}

void Hasher::combine(bool value)
{
    const uint8_t byte = value ? 1 : 0;
    combineBytes(&byte, 1);
}

void Hasher::combine(std::string_view text)
{
    // Without the length, "ab" then "c" would feed the same bytes as "a" then "bc".
    combine(static_cast<int64_t>(text.size()));
    combineBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Hasher::combineText(std::string_view text)
{
    // ASCII text is already in NFC, so the conversion can be skipped without changing the hash.
    if (isAscii(text))
        combine(text);
    else
        combine(std::string_view(canonicalForm(text)));
}

void Hasher::combineText(const std::optional<std::string>& text)
{
    combine(text.has_value());
    if (text)
        combineText(*text);
}

void Hasher::combineText(const std::vector<std::string>& texts)
{
    combine(static_cast<int64_t>(texts.size()));
    for (const std::string& text : texts)
        combineText(text);
}

void Hasher::combineBytes(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // FNV-1a needs the XOR before the multiplication; the unsigned product wraps modulo 2^64.
        m_state ^= bytes[i];
        m_state *= 1099511628211ULL;
    }
}

}  // namespace ovelmere::editing
