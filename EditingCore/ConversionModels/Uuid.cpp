/*
 * Makes random ids, converts ids between sixteen bytes and their text, and hashes the bytes. The
 * bytes are held in the order in which they are written, so parsing what toString returns gives an
 * equal id. Both directions agree on where the dashes stand, though parse counts characters and
 * toString counts bytes.
 */
#include "EditingCore/ConversionModels/Uuid.h"

#include <random>

namespace ovelmere::editing {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDashPosition(size_t index)
{
    return index == 8 || index == 13 || index == 18 || index == 23;
}

}  // namespace

Uuid Uuid::random()
{
    // Seeded once per thread from the system's entropy source.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::array<uint8_t, 16> bytes{};
    const uint64_t high = generator();
    const uint64_t low = generator();
    for (int i = 0; i < 8; ++i) {
        // Takes the highest byte first, with shifts of 56, 48 and so on down to 0, whatever the
        // byte order of the machine.
        bytes[i] = static_cast<uint8_t>(high >> (56 - 8 * i));
        bytes[8 + i] = static_cast<uint8_t>(low >> (56 - 8 * i));
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // The length has to be checked first, because the loop reads text[i + 1] without another bound
    // check; its last pair is characters 34 and 35.
    if (text.size() != 36)
        return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    size_t byteIndex = 0;
    for (size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1))
            return std::nullopt;
        bytes[byteIndex++] = static_cast<uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        // Bytes 4, 6, 8 and 10 come after 8, 12, 16 and 20 digits, which puts the dashes at
        // characters 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[m_bytes[i] >> 4]);
        text.push_back(digits[m_bytes[i] & 0x0F]);
    }
    return text;
}

size_t Uuid::hashValue() const
{
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (uint8_t byte : m_bytes) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return static_cast<size_t>(hash);
}

}  // namespace ovelmere::editing
