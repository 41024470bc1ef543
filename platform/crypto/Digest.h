#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovelmere::platform {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::span<const uint8_t> data);
Sha256Digest sha256(std::string_view text);

// The digest of everything left to read from `descriptor` and the number of bytes read, in 1 MiB
// chunks, so that a file of any size takes no more memory than one chunk. Nothing when a read
// fails.
struct StreamedSha256 {
    Sha256Digest digest{};
    int64_t byteCount = 0;
};
std::optional<StreamedSha256> sha256OfDescriptor(int descriptor);

// Keyed with any key length, as HMAC allows.
Sha256Digest hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> data);
Sha256Digest hmacSha256(std::span<const uint8_t> key, std::string_view text);

// Lowercase hexadecimal, two characters a byte.
std::string toHex(std::span<const uint8_t> bytes);
std::string sha256Hex(std::string_view text);

// Cryptographically strong random bytes; throws std::runtime_error if the system has none to give.
std::vector<uint8_t> randomBytes(size_t count);

// Compares in time independent of where the inputs differ.
bool constantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace ovelmere::platform
