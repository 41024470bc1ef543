/*
 * Makes a random UUID by stamping the version and variant bits into 16 random bytes and cutting
 * their hex form into dashed groups.
 */
#include "app/backup/UuidText.h"

#include <cctype>

#include "platform/crypto/Digest.h"

namespace ovelmere {

std::string newUuidText(bool upperCase)
{
    std::vector<uint8_t> bytes = platform::randomBytes(16);
    // The high half becomes 4, so 0xA7 turns into 0x47 and the third group starts with 4.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string hex = platform::toHex(bytes);
    std::string text = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
                       + hex.substr(20, 12);
    if (upperCase)
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace ovelmere
