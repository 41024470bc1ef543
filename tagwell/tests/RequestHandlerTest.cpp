/*
 * Checks the request handler from its filter and encoder up to a whole request. The encoding tests
 * build dictionaries in memory and compare the decoded payload or its exact size, the request test
 * reads a real TIFF through a SourceFile, and the last two compare the RAW table with fixed
 * answers and with the platform's list of image file types. The tests share no state beyond the
 * decoded helper and can run in any order.
 */
#include "tagwell/RequestHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/imageio/ImageFileKinds.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImagePropertyTypes.h"
#include "platform/imageio/PropertyList.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::tagwell {
namespace {

using namespace ovelmere::platform;

// An error result and an undecodable payload both give an empty dictionary, so a comparison with
// non-empty expected content fails as an ordinary mismatch.
PropertyDictionary decoded(const HandlerResult& result)
{
    const auto* payload = std::get_if<std::vector<uint8_t>>(&result);
    if (!payload)
        return {};
    return decodeBinaryPropertyList(*payload).value_or(PropertyDictionary{});
}

// Orientation, SubjectArea and Speed are not selected keys. The lens model is dropped as a
// dictionary and the date as an array within an array, while the ISO array of plain numbers stays.
// GPS ends up empty yet present, and TIFF disappears because its value is a string.
TEST(EncodePropertyList, KeepsOnlySelectedKeysWhoseValuesAListCanHold)
{
    const PropertyDictionary source{
        {kImagePropertyPixelWidth, PropertyValue(4000)},
        {"Orientation", PropertyValue(6)},
        {kImagePropertyExifDictionary,
         PropertyValue(PropertyDictionary{
             {kImagePropertyExifFNumber, PropertyValue(2.8)},
             {kImagePropertyExifLensModel, PropertyValue(PropertyDictionary{{"x", PropertyValue(1)}})},
             {kImagePropertyExifISOSpeedRatings, PropertyValue(PropertyArray{PropertyValue(100)})},
             {kImagePropertyExifDateTimeOriginal,
              PropertyValue(PropertyArray{PropertyValue(PropertyArray{})})},
             {"SubjectArea", PropertyValue(PropertyArray{PropertyValue(1)})},
         })},
        {kImagePropertyGPSDictionary, PropertyValue(PropertyDictionary{{"Speed", PropertyValue(3.0)}})},
        {kImagePropertyTIFFDictionary, PropertyValue("not a dictionary")},
        {kImagePropertyIPTCDictionary,
         PropertyValue(PropertyDictionary{{kImagePropertyIPTCByline, PropertyValue(PropertyArray{})}})},
    };
    const PropertyDictionary expected{
        {kImagePropertyPixelWidth, PropertyValue(4000)},
        {kImagePropertyExifDictionary,
         PropertyValue(PropertyDictionary{
             {kImagePropertyExifFNumber, PropertyValue(2.8)},
             {kImagePropertyExifISOSpeedRatings, PropertyValue(PropertyArray{PropertyValue(100)})},
         })},
        {kImagePropertyGPSDictionary, PropertyValue(PropertyDictionary{})},
        {kImagePropertyIPTCDictionary,
         PropertyValue(PropertyDictionary{{kImagePropertyIPTCByline, PropertyValue(PropertyArray{})}})},
    };
    EXPECT_EQ(decoded(encodePropertyList(source)), expected);
}

TEST(EncodePropertyList, SendsExactlyOneMebibyteAndRefusesOneByteMore)
{
    auto sizeFor = [](size_t length) -> size_t {
        const PropertyDictionary source{
            {kImagePropertyTIFFDictionary,
             PropertyValue(PropertyDictionary{{kImagePropertyTIFFMake, PropertyValue(std::string(length, 'm'))}})}};
        return encodeBinaryPropertyList(source).value_or(std::vector<uint8_t>{}).size();
    };
    // Find the string length whose encoding is exactly the limit.
    const size_t overhead = sizeFor(kLargestPayload - 200) - (kLargestPayload - 200);
    const size_t length = kLargestPayload - overhead;
    // Confirms the derived length before the real checks rely on it, and that one more character
    // adds exactly one byte.
    ASSERT_EQ(sizeFor(length), kLargestPayload);
    ASSERT_EQ(sizeFor(length + 1), kLargestPayload + 1);

    auto encoded = [](size_t makeLength) {
        return encodePropertyList(PropertyDictionary{
            {kImagePropertyTIFFDictionary,
             PropertyValue(PropertyDictionary{{kImagePropertyTIFFMake, PropertyValue(std::string(makeLength, 'm'))}})}});
    };
    const HandlerResult atLimit = encoded(length);
    ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(atLimit));
    EXPECT_EQ(std::get<std::vector<uint8_t>>(atLimit).size(), kLargestPayload);
    EXPECT_EQ(std::get<WorkerError>(encoded(length + 1)), WorkerError::encodingFailed);
}

TEST(HandleRequest, AFileShorterThanItsCheckedSizeIsAReadFailure)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeTiffFixture(dir / "a.tif", 16, 16, nullptr);
    const int descriptor = ::open((dir / "a.tif").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // As if the file had shrunk after the descriptor checks found its size.
    SourceFile source(descriptor, static_cast<int64_t>(std::filesystem::file_size(dir / "a.tif")) + 512);
    // "tif" is not in the RAW table, so reading goes through the descriptor input, which records
    // the shortfall. The result is ignored because the worker loop checks readError separately
    // after this call.
    handleRequest(source, std::string("tif"));
    EXPECT_TRUE(source.readError());
}

TEST(RawCandidates, ListsTheTableRowOrNothing)
{
    EXPECT_EQ(rawCandidates("orf"), (std::vector<std::string_view>{"com.olympus.or-raw-image",
                                                                    "com.olympus.sr-raw-image",
                                                                    "com.olympus.raw-image"}));
    // An empty vector and nullopt are different answers: "x3f" stays on the RAW path without table
    // candidates, while "jpg" goes to the general reader.
    EXPECT_EQ(rawCandidates("x3f"), std::vector<std::string_view>{});
    EXPECT_EQ(rawCandidates("jpg"), std::nullopt);
}

// A listed RAW without a readable candidate type would be reported unreadable on every scan,
// unless no reader here takes its kind at all (no candidates): such a file is named as unreadable.
TEST(RawCandidates, EveryListedRawExtensionHasATypeTheReaderCanConfirm)
{
    for (const ImageFileType& row : imageFileTypes()) {
        if (!row.listed || !isCameraRawKind(row.kind))
            continue;
        SCOPED_TRACE(std::string(row.extension));
        const std::optional<std::vector<std::string_view>> candidates = rawCandidates(row.extension);
        // Stops the whole test at the first listed extension without a table row, since the lines
        // below dereference the optional.
        ASSERT_TRUE(candidates);
        if (candidates->empty())
            continue;
        // Starts from the row's own type, much as readRawProperties admits the declared type
        // besides the table's candidates; one readable identifier is enough.
        bool readable = readableImageTypes().contains(row.typeIdentifier);
        for (std::string_view candidate : *candidates)
            readable = readable || readableImageTypes().contains(candidate);
        EXPECT_TRUE(readable);
    }
}

}  // namespace
}  // namespace ovelmere::tagwell
