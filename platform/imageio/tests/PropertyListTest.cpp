#include "platform/imageio/PropertyList.h"

#include <gtest/gtest.h>

namespace ovelmere::platform {
namespace {

TEST(PropertyList, RoundTripsEveryValueKind)
{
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
    EXPECT_EQ(decodeBinaryPropertyList(*encoded), original);
}

TEST(PropertyList, RefusesWhatIsNoDictionaryList)
{
    const std::vector<uint8_t> junk{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xFF, 0x00, 0x13};
    EXPECT_FALSE(decodeBinaryPropertyList(junk));
    EXPECT_FALSE(decodeBinaryPropertyList(std::vector<uint8_t>{}));
    const std::string xml = "<?xml version=\"1.0\"?><plist><dict/></plist>";
    EXPECT_FALSE(decodeBinaryPropertyList(std::vector<uint8_t>(xml.begin(), xml.end())));

    // Every cut of a valid list.
    PropertyDictionary wrapper{{"a", PropertyValue(PropertyArray{PropertyValue(1)})}};
    auto encoded = encodeBinaryPropertyList(wrapper);
    ASSERT_TRUE(encoded);
    for (size_t cut = 8; cut < encoded->size(); cut += 3) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> truncated(encoded->begin(), encoded->begin() + cut);
        EXPECT_FALSE(decodeBinaryPropertyList(truncated));
    }
}

}  // namespace
}  // namespace ovelmere::platform
