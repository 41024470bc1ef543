/*
 * Pins the byte format in which values cross the core's C interface. Values are encoded with
 * lowerValue and compared with literal bytes, read back with liftValue, and given in malformed
 * form to compare the exact error text. CoreBuffer carries the bytes both ways: encode frees the
 * buffer it gets, while buffers made by bufferOf are handed to the call under test and not freed
 * here. Later tests drive ArgumentLifter, ArgumentReader and ResultWriter directly, and one sends
 * an unreadable path through an exported entry point and waits for its future.
 */
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoreEntryPointCalls.h"
#include "boundary/ArgumentLifter.h"
#include "boundary/CoreApiCodec.h"
#include "boundary/LiftFailure.h"
#include "ovelmerecore/ovelmerecore.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::core;
using namespace ovelmere::core::boundary;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes and leaves ownership alone: the caller still has to free the buffer, and can do
// so at once because the result no longer points into it.
Bytes bytesOf(const CoreBuffer& buffer)
{
    return Bytes(buffer.data, buffer.data + buffer.len);
}

// The tests pass the result straight to a lift call or an entry point and never free it
// themselves, so a new caller that only looks at the buffer has to release it.
CoreBuffer bufferOf(const Bytes& bytes)
{
    CoreCallStatus status{};
    const CoreBuffer buffer =
        ovelmerecore_buffer_from_bytes({static_cast<int32_t>(bytes.size()), bytes.data()}, &status);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(status.code, 0);
    return buffer;
}

template <typename T>
Bytes encode(const T& value)
{
    const CoreBuffer buffer = lowerValue(value);
    // The bytes have to be copied out before the buffer is freed below, since the buffer's memory
    // is gone after that.
    Bytes bytes = bytesOf(buffer);
    CoreCallStatus status{};
    ovelmerecore_buffer_free(buffer, &status);
    return bytes;
}

// The message the core gives when lifting `bytes` as a T, or "" when it lifts.
template <typename T>
std::string liftFailure(const Bytes& bytes)
{
    // Only LiftFailure is turned into text. Any other exception leaves this helper and fails the
    // test, so a wrong exception type is not mistaken for a wrong message.
    try {
        liftValue<T>(bufferOf(bytes));
        return "";
    } catch (const LiftFailure& failure) {
        return failure.what();
    }
}

// Taking a list of Bytes lets a test write number groups and text() side by side: each inner brace
// list becomes a Bytes of its own.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Gives the characters alone. The four length bytes that come before a text on the wire are
// spelled out by the tests, so that a wrong length shows up.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

}  // namespace

TEST(BoundaryCodec, WritesTheDocumentedBytes)
{
    // A record is its fields in order with nothing around them. Each text has a four-byte
    // big-endian length first, here 8 and 3, and the enum follows as a four-byte number, 2 for
    // raw.
    EXPECT_EQ(encode(api::ParsedFilename{.stem = "IMG_0412", .extensionLower = "cr3", .kind = api::ImageKind::raw}),
              concat({{0, 0, 0, 8}, text("IMG_0412"), {0, 0, 0, 3}, text("cr3"), {0, 0, 0, 2}}));
    // A list starts with a four-byte element count. The day is 10 bytes long, and the image count
    // takes eight bytes, with 37 written as 0x25 in the last one.
    EXPECT_EQ(encode(std::vector<api::CaptureDayImageCount>{{.day = "2024-05-01", .imageCount = 37}}),
              concat({{0, 0, 0, 1}, {0, 0, 0, 10}, text("2024-05-01"), {0, 0, 0, 0, 0, 0, 0, 0x25}}));
    EXPECT_EQ(encode(std::string()), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(encode(std::optional<int64_t>()), (Bytes{0}));
    // A present optional is a tag byte 1 and then the value: 300 is 0x012C, so the last two of its
    // eight bytes are 1 and 0x2C. An absent one is the tag 0 with nothing after it.
    EXPECT_EQ(encode(std::optional<int64_t>(300)), (Bytes{1, 0, 0, 0, 0, 0, 0, 1, 0x2C}));
    EXPECT_EQ(encode(std::vector<int64_t>{7, 9}),
              (Bytes{0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 9}));
    EXPECT_EQ(encode(int64_t{-1}), Bytes(8, 0xFF));
    // Floating-point values travel as their IEEE 754 bits, highest byte first: 1.0 is
    // 0x3FF0000000000000, and 0.5f below is 0x3F000000 in four bytes.
    EXPECT_EQ(encode(1.0), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode(0.5f), (Bytes{0x3F, 0, 0, 0}));
    EXPECT_EQ(encode(std::optional<bool>()), (Bytes{0}));
    EXPECT_EQ(encode(std::optional<bool>(false)), (Bytes{1, 0}));
    EXPECT_EQ(encode(std::optional<bool>(true)), (Bytes{1, 1}));
    EXPECT_EQ(encode(api::MediaType::both), (Bytes{0, 0, 0, 3}));
    // A value with alternatives is a four-byte case number followed by that case's fields.
    // Supersede has no fields, so four bytes are all of it, while SettleFollowUp below adds eight
    // for its generation.
    EXPECT_EQ(encode(api::ScanWorklistOperation{.value = api::ScanWorklistOperation::Supersede{}}),
              (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(encode(api::ScanWorklistOperation{.value = api::ScanWorklistOperation::RetryFailed{}}),
              (Bytes{0, 0, 0, 0x16}));
    EXPECT_EQ(encode(api::ScanWorklistOperation{.value = api::ScanWorklistOperation::SettleFollowUp{.generation = 2}}),
              (Bytes{0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(encode(api::ScanWorklistOutcome{.value = api::ScanWorklistOutcome::Failure{.message = "x"}}),
              (Bytes{0, 0, 0, 0x0B, 0, 0, 0, 1, 'x'}));
}

TEST(BoundaryCodec, ReadsBackWhatItWrites)
{
    // Stage is used because it nests a record and two lists of records, so a field read in the
    // wrong order or width would shift everything after it.
    const api::ScanWorklistOperation stage{.value = api::ScanWorklistOperation::Stage{
        .directory = {.id = 4, .root = "/r", .path = "/r/a", .depth = 1, .generation = "g"},
        .candidates = {{.path = "/r/a/x.jpg", .payload = "{}", .placeholder = true}},
        .children = {{.path = "/r/a/b", .depth = 2}}}};
    EXPECT_EQ(liftValue<api::ScanWorklistOperation>(bufferOf(encode(stage))), stage);
    // The empty middle element takes one byte where its neighbours take nine, so the whole list is
    // 4 + 9 + 1 + 9 = 23 bytes. A reader that assumed a fixed element size would misread the third
    // value.
    const std::vector<std::optional<double>> values{1.5, std::nullopt, -0.0};
    EXPECT_EQ(liftValue<std::vector<std::optional<double>>>(bufferOf(encode(values))), values);
}

TEST(BoundaryCodec, RefusesMalformedArgumentsWithTheCoreMessages)
{
    // The first four bytes are a valid value. The failure comes from the fifth, since an argument
    // has to use up its whole buffer.
    EXPECT_EQ(liftFailure<api::MediaType>({0, 0, 0, 1, 0}), "junk data left in buffer after lifting (count: 1)");
    EXPECT_EQ(liftFailure<api::MediaType>({0, 0, 0, 4}), "Invalid MediaType enum value: 4");
    // Case numbers start at 1, so zeroed bytes are refused and not read as the first case.
    EXPECT_EQ(liftFailure<api::MediaType>({0, 0, 0, 0}), "Invalid MediaType enum value: 0");
    EXPECT_EQ(liftFailure<api::MediaType>({0, 0, 0}), "not enough bytes remaining in buffer (3 < 4)");
    EXPECT_EQ(liftFailure<api::MediaType>({}), "not enough bytes remaining in buffer (0 < 4)");
    EXPECT_EQ(liftFailure<api::ScanWorklistOperation>({0, 0, 0, 29}), "Invalid ScanWorklistOperation enum value: 29");
    // Case numbers are read as signed 32-bit values, so four 0xFF bytes are reported as -1.
    EXPECT_EQ(liftFailure<api::Connector>({0xFF, 0xFF, 0xFF, 0xFF}), "Invalid Connector enum value: -1");
    // Lengths are signed as well: this one is -1 and the list count below is -2^31. Both are
    // refused as negative before being compared with the bytes left, hence the conversion message.
    EXPECT_EQ(liftFailure<std::string>({0xFF, 0xFF, 0xFF, 0xFF}), "out of range integral type conversion attempted");
    EXPECT_EQ(liftFailure<std::vector<int64_t>>({0x80, 0, 0, 0}), "out of range integral type conversion attempted");
    // The numbers in the message are counted after the length prefix: two bytes are left where
    // five were promised.
    EXPECT_EQ(liftFailure<std::string>({0, 0, 0, 5, 'a', 'b'}), "not enough bytes remaining in buffer (2 < 5)");
    EXPECT_EQ(liftFailure<std::optional<int64_t>>({2}), "unexpected tag byte for Option");
    EXPECT_EQ(liftFailure<bool>({2}), "unexpected byte for Boolean");
    // The first element, 1, is valid, so this shows that the check is made for each element and
    // not just for the first.
    EXPECT_EQ(liftFailure<std::vector<bool>>({0, 0, 0, 2, 1, 7}), "unexpected byte for Boolean");
    // The count promises three elements; the third is missing.
    EXPECT_EQ(liftFailure<std::vector<int32_t>>({0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2}),
              "not enough bytes remaining in buffer (0 < 4)");
    // A wrong value inside is reported, not the bytes left after it.
    EXPECT_EQ(liftFailure<api::MediaType>({0, 0, 0, 9, 1, 2}), "Invalid MediaType enum value: 9");
}

TEST(BoundaryCodec, ChecksTextArgumentsInsideRecordsAsUtf8)
{
    struct Case { Bytes bytes; const char* message; };
    // The index counts from the start of the text, not from its length prefix. The byte count is
    // the part of a sequence that was still well formed: in x E2 82 y, two bytes fit before y
    // breaks it. A text that ends inside a sequence gets the incomplete message instead.
    const Case cases[] = {
        {{'a', 0xC3, 0xA9}, ""},                                     // é
        {{0xF0, 0x9F, 0x93, 0xB7}, ""},                              // a camera emoji
        {{'a', 0xFF}, "invalid utf-8 sequence of 1 bytes from index 1"},
        {{0xC3, 'a'}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {{0xE0, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
        {{0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
        {{'x', 0xE2, 0x82, 'y'}, "invalid utf-8 sequence of 2 bytes from index 1"},
        {{0xF0, 0x9F, 0x93, 'z'}, "invalid utf-8 sequence of 3 bytes from index 0"},
        {{'a', 'b', 0xE2, 0x82}, "incomplete utf-8 byte sequence from index 2"},
        {{0xF0}, "incomplete utf-8 byte sequence from index 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The length goes into the last prefix byte alone, so a case added to the table can be at
        // most 255 bytes long.
        const Bytes framed = concat({{0, 0, 0, static_cast<uint8_t>(c.bytes.size())}, c.bytes});
        EXPECT_EQ(liftFailure<std::string>(framed), c.message);
    }
}

TEST(BoundaryCodec, ChecksAWholeTextArgumentAsATextInsideARecord)
{
    ArgumentLifter lifter;
    // A text that is a whole argument has no length prefix, because the buffer's own length
    // already gives it.
    EXPECT_EQ(lifter.liftString("path", bufferOf({'/', 'a', 0xC3, 0xA9})), "/a\xC3\xA9");
    EXPECT_EQ(lifter.message(), "");
    // A failed lift still returns a value, and the failure is kept in message(). The bad byte
    // follows the four bytes of /bad, hence index 4.
    const std::string bad = lifter.liftString("catalogue_file_path", bufferOf({'/', 'b', 'a', 'd', 0xFF}));
    EXPECT_EQ(bad, "");
    EXPECT_EQ(lifter.message(), "Failed to convert arg 'catalogue_file_path':\ninvalid utf-8 sequence of 1 bytes from index 4");
}

TEST(BoundaryCodec, ANameThatIsNotUtf8FailsTheCallAndCreatesNoFile)
{
    ovelmere::testing::TempDir dir;
    // The hex escape ends at the dot, which is not a hex digit, so exactly one 0xFF byte goes into
    // the name. It is the fourth byte from the end, which is where size() - 4 in the expected
    // message comes from.
    const std::string path = (dir / "bad\xFF.db").string();
    CoreCallStatus status{};
    const int8_t opened = ovelmere::core::testing::awaitCore(
        ovelmerecore_fn_initialize_catalogue(bufferOf(Bytes(path.begin(), path.end()))),
        ovelmerecore_future_poll_i8, ovelmerecore_future_complete_i8, ovelmerecore_future_free_i8, status);
    EXPECT_EQ(opened, 0);
    // ASSERT, because the lines below read the error buffer, which is of use only when the call
    // has failed.
    ASSERT_EQ(status.code, 2);
    const Bytes message = bytesOf(status.errorBuffer);
    EXPECT_EQ(std::string(message.begin(), message.end()),
              "Failed to convert arg 'catalogue_path':\ninvalid utf-8 sequence of 1 bytes from index " +
                  std::to_string(path.size() - 4));
    // A second status, so that freeing the error buffer does not write into the status that holds
    // it.
    CoreCallStatus freed{};
    ovelmerecore_buffer_free(status.errorBuffer, &freed);
    // The name has to be refused before the catalogue is opened, or a file would be left in the
    // folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(BoundaryCodec, NeverReservesMoreElementsThanTheBytesLeftCanHold)
{
    // A count of 2^31 - 1 with nothing behind it must fail without asking for gigabytes.
    const Bytes bytes{0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // The count uses up four of the eight bytes, and the first record then needs eight where four
    // are left.
    EXPECT_EQ(liftFailure<std::vector<api::ImageRecord>>(bytes), "not enough bytes remaining in buffer (4 < 8)");
    ArgumentReader reader(bytes.data(), bytes.size());
    // The reservation is the smaller of the count and the bytes left divided by the least size of
    // one element. With eight bytes left that is 0 for a record, 8 for one-byte elements, and 3
    // when only three are asked for.
    EXPECT_EQ(reader.reservationFor(2147483647, Codec<api::ImageRecord>::minWireBytes), 0u);
    EXPECT_EQ(reader.reservationFor(2147483647, 1), 8u);
    EXPECT_EQ(reader.reservationFor(3, 1), 3u);
}

TEST(BoundaryCodec, NamesTheFirstUnreadableArgumentAndReleasesEveryBuffer)
{
    ArgumentLifter lifter;
    const auto media = lifter.lift<api::MediaType>("media_type", bufferOf({0, 0, 0, 4}));
    // The byte 2 would be refused by itself, but the message has to stay that of media_type.
    const bool flag = lifter.liftBool("apply_duplicate_filter", 2);  // not read: an earlier one failed
    const auto ids = lifter.lift<std::vector<int64_t>>("ids", bufferOf({0, 0, 0, 0}));
    EXPECT_EQ(lifter.message(), "Failed to convert arg 'media_type':\nInvalid MediaType enum value: 4");
    EXPECT_FALSE(flag);
    EXPECT_TRUE(ids.empty());
    (void)media;

    // A new lifter, since a failure stays with the one that met it. Here the same byte 2 is the
    // first failure and is reported.
    ArgumentLifter second;
    second.liftBool("apply_raw_jpeg_collapse", 2);
    EXPECT_EQ(second.message(), "Failed to convert arg 'apply_raw_jpeg_collapse':\nunexpected byte for Boolean");
}

TEST(BoundaryCodec, GrowsResultsByDoublingFromEightBytes)
{
    ResultWriter writer;
    writer.appendU8(1);
    EXPECT_EQ(writer.capacity(), 8u);
    // One byte is in use and eight more make nine, which no longer fits into 8, so the capacity
    // doubles to 16.
    writer.appendU64(2);
    EXPECT_EQ(writer.capacity(), 16u);
    // Nine bytes plus 40 make 49, more than the 32 that doubling would give. The source is a
    // temporary that is gone after this statement, so the writer has to copy it.
    writer.appendRaw(Bytes(40, 0).data(), 40);
    EXPECT_EQ(writer.capacity(), 49u);  // the size needed beats twice 16
    // After release the test owns the buffer and has to free it.
    const CoreBuffer buffer = writer.release();
    EXPECT_EQ(buffer.len, 49u);
    EXPECT_EQ(buffer.capacity, 49u);
    CoreCallStatus status{};
    ovelmerecore_buffer_free(buffer, &status);
    EXPECT_EQ(status.code, 0);
}
