/*
 * Wraps libcrypto's SHA-256, HMAC-SHA-256, random bytes and constant-time comparison in functions
 * that work on byte spans. The text overloads view their text as bytes and call the span
 * overloads, so a text and the same bytes give the same digest. The whole-buffer functions throw
 * when libcrypto fails, while the streamed digest returns nothing, for a failed read and a failed
 * hash alike.
 */
#include "platform/crypto/Digest.h"

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace ovelmere::platform {

namespace {

// libcrypto frees its tables at exit by default; a worker thread still hashing then (a probe of a
// slow drive, say) would read freed memory. Asked before the first use, it leaves them to the
// system instead.
[[maybe_unused]] const bool kNoCleanupAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

Sha256Digest sha256(std::span<const uint8_t> data)
{
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 failed in libcrypto.");
    return digest;
}

Sha256Digest sha256(std::string_view text)
{
    return sha256(bytesOf(text));
}

std::optional<StreamedSha256> sha256OfDescriptor(int descriptor)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<uint8_t> chunk(size_t(1) << 20);
    StreamedSha256 result;
    for (;;) {
        // Reads from the descriptor's current position and leaves it open; closing it stays with
        // the caller.
        const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
        // A signal can interrupt a read before it delivers any data. Trying again loses nothing,
        // as neither the hash nor the count has moved.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), chunk.data(), size_t(got)) != 1)
            return std::nullopt;
        result.byteCount += got;
    }
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), result.digest.data(), &length) != 1 || length != result.digest.size())
        return std::nullopt;
    return result;
}

Sha256Digest hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    Sha256Digest digest{};
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), digest.data(), &length) == nullptr
        || length != digest.size())
        throw std::runtime_error("HMAC-SHA-256 failed in libcrypto.");
    return digest;
}

Sha256Digest hmacSha256(std::span<const uint8_t> key, std::string_view text)
{
    return hmacSha256(key, bytesOf(text));
}

std::string toHex(std::span<const uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        // The high half of the byte comes first: 0xaf gives 'a' (10), then 'f' (15).
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0f]);
    }
    return hex;
}

std::string sha256Hex(std::string_view text)
{
    return toHex(sha256(text));
}

std::vector<uint8_t> randomBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    // A count of zero skips libcrypto and returns an empty vector.
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("The system gave no random bytes.");
    return bytes;
}

bool constantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    // The sizes must be compared first, because CRYPTO_memcmp reads a.size() bytes from both
    // inputs. Only the contents are compared in constant time; a difference in length returns at
    // once.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ovelmere::platform
