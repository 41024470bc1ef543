/*
 * Tests the binary property list encoder and decoder mostly by sending dictionaries through both
 * and comparing what comes back. Both functions answer with an optional, empty when they cannot do
 * the job, so the tests check it before using the content. The remaining cases feed the decoder
 * bytes it must refuse: junk, other formats and lists cut short.
 */
#include "platform/imageio/PropertyList.h"

#include <string>

#include <gtest/gtest.h>

namespace ovelmere::platform {
namespace {

TEST(PropertyList, RoundTripsEveryValueKind)
{
    // 0.004 has no exact binary form and returns equal only if the whole double is stored. The
    // date's half second also needs more digits than a float has. The empty dictionary must come
    // back as an empty group, not be dropped.
    const PropertyDictionary original{
        {"text", PropertyValue("Grüße")},
        {"integer", PropertyValue(int64_t{6000})},
        {"negative", PropertyValue(int64_t{-3})},
        {"real", PropertyValue(0.004)},
        {"flag", PropertyValue(true)},
        {"date", PropertyValue(PropertyDate{.secondsSince2001 = 736000000.5})},
        {"data", PropertyValue(PropertyData{.bytes = {0, 1, 255}})},
        {"array", PropertyValue(PropertyArray{PropertyValue(100), PropertyValue("x")})},
        {"{GPS}", PropertyValue(PropertyDictionary{{"Latitude", PropertyValue(51.51)}})},
        {"{Empty}", PropertyValue(PropertyDictionary{})},
    };
    const auto encoded = encodeBinaryPropertyList(original);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(std::string(encoded->begin(), encoded->begin() + 8), "bplist00");
    // An empty optional is unequal to any dictionary, so a refused decode fails here as well.
    EXPECT_EQ(decodeBinaryPropertyList(*encoded), original);
}

TEST(PropertyList, ATextThatIsNotUtf8IsSentAsLatin1AndTheListStaysReadable)
{
    // A lone 0xE9 is not valid UTF-8, so it is read as U+00E9 and arrives as C3 A9. The three
    // surrogate bytes are treated one by one and become six. The first text is split before its
    // last letter because "e" is a hex digit and would otherwise join the escape.
    const struct {
        std::string bytes;
        std::string received;
    } cases[] = {
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},  // UTF-8 as it is
        {"\xA9 2004 Ada Field", "\xC2\xA9 2004 Ada Field"},      // Latin-1 copyright sign
        {"Jos\xE9", "Jos\xC3\xA9"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},        // an encoded surrogate
    };
    for (const auto& c : cases) {
        // The doubtful text sits inside a group with a plain number beside it, so the test also
        // shows that its neighbours survive.
        const PropertyDictionary original{
            {"{TIFF}", PropertyValue(PropertyDictionary{{"Copyright", PropertyValue(c.bytes)}})},
            {"PixelWidth", PropertyValue(int64_t{64})}};
        const auto encoded = encodeBinaryPropertyList(original);
        ASSERT_TRUE(encoded) << c.bytes;
        const auto decoded = decodeBinaryPropertyList(*encoded);
        ASSERT_TRUE(decoded) << c.bytes;
        // The result points into decoded, which must outlive it.
        const PropertyDictionary* tiff = findGroup(*decoded, "{TIFF}");
        ASSERT_TRUE(tiff);
        EXPECT_EQ(*findProperty(*tiff, "Copyright"), PropertyValue(c.received)) << c.bytes;
        EXPECT_EQ(*findProperty(*decoded, "PixelWidth"), PropertyValue(int64_t{64}));
    }
}

TEST(PropertyList, RefusesWhatIsNoDictionaryList)
{
    // The header is right but only three bytes follow, fewer than the 32-byte trailer that a
    // binary list ends with.
    const std::vector<uint8_t> junk{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xFF, 0x00, 0x13};
    EXPECT_FALSE(decodeBinaryPropertyList(junk));
    EXPECT_FALSE(decodeBinaryPropertyList(std::vector<uint8_t>{}));
    const std::string xml = "<?xml version=\"1.0\"?><plist><dict/></plist>";
    EXPECT_FALSE(decodeBinaryPropertyList(std::vector<uint8_t>(xml.begin(), xml.end())));

    // Every cut of a valid list.
    PropertyDictionary wrapper{{"a", PropertyValue(PropertyArray{PropertyValue(1)})}};
    auto encoded = encodeBinaryPropertyList(wrapper);
    ASSERT_TRUE(encoded);
    // Starting at 8 leaves the header whole, so the refusal has to come from what is missing
    // behind it. The lengths tried are 8, 11, 14 and so on, all below the full size, so the end of
    // the list is lost in all of them.
    for (size_t cut = 8; cut < encoded->size(); cut += 3) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> truncated(encoded->begin(), encoded->begin() + cut);
        EXPECT_FALSE(decodeBinaryPropertyList(truncated));
    }
}

}  // namespace
}  // namespace ovelmere::platform
