/*
 * Checks the digest functions against known hex values and the streamed digest against the
 * whole-buffer one. The known values are compared as text, so toHex is tested along with the
 * hashes.
 */
#include "platform/crypto/Digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace ovelmere::platform;

namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(Digest, Sha256MatchesPublishedVectors)
{
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The thumbnail path rule hashes a photo's path as UTF-8.
    EXPECT_EQ(sha256Hex("/a/Photos/x.jpg").size(), 64u);
}

TEST(Digest, HmacSha256MatchesPublishedVectors)
{
    // RFC 4231 test cases 2 (short key) and 6 (key longer than a block).
    EXPECT_EQ(toHex(hmacSha256(bytes("Jefe"), "what do ya want for nothing?")),
        "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // 131 bytes is more than SHA-256's 64-byte block, so HMAC hashes this key before using it.
    const std::vector<uint8_t> longKey(131, 0xaa);
    EXPECT_EQ(toHex(hmacSha256(longKey, "Test Using Larger Than Block-Size Key - Hash Key First")),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Digest, RandomBytesDifferAndCompareInConstantTime)
{
    const auto a = randomBytes(32);
    const auto b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_FALSE(constantTimeEqual(a, b));
    EXPECT_TRUE(constantTimeEqual(a, a));
    // The 31 bytes are a prefix of `a`, so only the length can make this comparison fail.
    EXPECT_FALSE(constantTimeEqual(a, std::span(a).first(31)));
}

TEST(Digest, AStreamedDigestOfADescriptorMatchesTheWholeBuffersAcrossChunks)
{
    // No data, exactly one 1 MiB chunk, and one chunk followed by a short read of 17 bytes.
    for (const size_t size : {size_t(0), size_t(1) << 20, (size_t(1) << 20) + 17}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = uint8_t(i * 131 + 7);
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
        // sha256OfDescriptor reads beneath stdio, so the buffered bytes must reach the descriptor
        // first, and its position must then return to the start.
        std::fflush(file);
        std::rewind(file);
        const std::optional<StreamedSha256> streamed = sha256OfDescriptor(fileno(file));
        ASSERT_TRUE(streamed);
        EXPECT_EQ(streamed->digest, sha256(data));
        EXPECT_EQ(streamed->byteCount, int64_t(size));
        std::fclose(file);
    }
    EXPECT_FALSE(sha256OfDescriptor(-1)) << "a read that fails gives no digest";
}
