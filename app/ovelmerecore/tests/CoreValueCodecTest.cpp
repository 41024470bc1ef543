/*
 * Pins the wire format of the core value codec from both sides: values are encoded and compared
 * with literal bytes, and literal bytes are lifted to see which error they raise. The encoder
 * helper goes through CoreByteWriter, while the failure helper wraps raw bytes in a CoreBuffer and
 * passes them to liftResult. Buffer ownership runs through it all: a lift that succeeds takes the
 * buffer, one that throws leaves it to be freed. Later tests send samples through the core's echo
 * entry point and check that equality and hashing agree.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ovelmerecore/CoreValueCodec.h"
#include "app/ovelmerecore/OvelmereCoreCodec.h"
#include "app/ovelmerecore/OvelmereCoreSamples.h"
#include "boundary/ValueEcho.h"

using namespace ovelmere::coreapi;
using Kind = CoreConversionError::Kind;
using Bytes = std::vector<uint8_t>;

namespace {

// Encodes a value in the form it has inside a record or list, so a text gets its length prefix
// here. A whole text passed by itself goes through lowerString and has no prefix.
template <typename T>
Bytes encode(const T& value)
{
    CoreByteWriter writer;
    writeValue(writer, value);
    return writer.bytes();
}

// Copies the bytes out and leaves ownership alone: the caller still has to free the buffer
// afterwards.
Bytes bytesOf(const CoreBuffer& buffer)
{
    return Bytes(buffer.data, buffer.data + buffer.len);
}

// The error lifting `bytes` as a T raises, or nothing when it lifts.
template <typename T>
std::optional<Kind> liftFailure(const Bytes& bytes)
{
    // The bytes are put in a core buffer first because liftResult works on buffers it can release,
    // not on a vector's memory.
    const CoreBuffer buffer = lowerBytes(bytes.data(), bytes.size());
    try {
        liftResult<T>(buffer);
        return std::nullopt;
    } catch (const CoreConversionError& error) {
        freeCoreBuffer(buffer);  // a failed lift leaves the buffer to its caller
        return error.kind();
    }
}

// Gives the characters without any length, so expected values must spell out the four length bytes
// before it.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Joins the pieces in order, which lets an expected value mix number bytes with readable text.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

// Numbers are written with the highest byte first. The optional 300 becomes a tag byte 1, then
// eight bytes ending in 1, 0x2C, since 1 * 256 + 44 = 300; an absent optional is the single byte
// 0. Lists and texts start with a four-byte count, and an enumeration or operation starts with a
// four-byte case number.
TEST(CoreValueCodec, WritesTheDocumentedBytes)
{
    struct Case { const char* what; Bytes written; Bytes expected; };
    // In the list of optional doubles, the count 2 is followed by tag 1 and the eight bytes of
    // 1.0, then by a lone 0 for the missing element. In the predicate that has only its kind, each
    // of the seven zero bytes after 'k' is the tag of an absent field.
    const Case cases[] = {
        {"ParsedFilename", encode(ParsedFilename{.stem = "IMG_0412", .extensionLower = "cr3", .kind = ImageKind::raw}),
         concat({{0, 0, 0, 8}, text("IMG_0412"), {0, 0, 0, 3}, text("cr3"), {0, 0, 0, 2}})},
        {"[CaptureDayImageCount]", encode(std::vector<CaptureDayImageCount>{{.day = "2024-05-01", .imageCount = 37}}),
         concat({{0, 0, 0, 1, 0, 0, 0, 10}, text("2024-05-01"), {0, 0, 0, 0, 0, 0, 0, 0x25}})},
        {"text in a record", encode(std::string("abc")), {0, 0, 0, 3, 'a', 'b', 'c'}},
        {"Int64? 300", encode(std::optional<int64_t>(300)), {1, 0, 0, 0, 0, 0, 0, 1, 0x2C}},
        {"Int64? absent", encode(std::optional<int64_t>()), {0}},
        {"[Int64]", encode(std::vector<int64_t>{7, 9}), {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 9}},
        {"[Double?]", encode(std::vector<std::optional<double>>{1.0, std::nullopt}),
         {0, 0, 0, 2, 1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0}},
        {"Float", encode(0.5f), {0x3F, 0, 0, 0}},
        {"Int64 -1", encode(int64_t{-1}), Bytes(8, 0xFF)},
        {"Data", encode(Bytes{1, 2}), {0, 0, 0, 2, 1, 2}},
        {"MediaType", encode(MediaType::stillsOnly), {0, 0, 0, 1}},
        {"Connector xor", encode(Connector::xor_), {0, 0, 0, 3}},
        {"supersede", encode(ScanWorklistOperation{.value = ScanWorklistOperation::Supersede{}}), {0, 0, 0, 1}},
        {"retryFailed", encode(ScanWorklistOperation{.value = ScanWorklistOperation::RetryFailed{}}), {0, 0, 0, 0x16}},
        {"readState", encode(ScanWorklistOperation{.value = ScanWorklistOperation::ReadState{.key = "k"}}),
         {0, 0, 0, 3, 0, 0, 0, 1, 'k'}},
        {"outcome flag", encode(ScanWorklistOutcome{.value = ScanWorklistOutcome::Flag{.value = true}}),
         {0, 0, 0, 5, 1}},
        {"armFollowUp", encode(ScanWorklistOperation{.value = ScanWorklistOperation::ArmFollowUp{}}), {0, 0, 0, 5}},
        {"pendingBatch",
         encode(ScanWorklistOperation{.value = ScanWorklistOperation::PendingBatch{.afterId = 7, .limit = 100}}),
         {0, 0, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0x64, 0}},
        {"outcome done", encode(ScanWorklistOutcome{.value = ScanWorklistOutcome::Done{}}), {0, 0, 0, 1}},
        {"outcome failure", encode(ScanWorklistOutcome{.value = ScanWorklistOutcome::Failure{}}),
         {0, 0, 0, 0x0B, 0, 0, 0, 0}},
        {"QueryPredicate with only its kind", encode(QueryPredicate{.kind = "k"}),
         {0, 0, 0, 1, 'k', 0, 0, 0, 0, 0, 0, 0}},
        {"MediaType both", encode(MediaType::both), {0, 0, 0, 3}},
        {"ImageKind png", encode(ImageKind::png), {0, 0, 0, 8}},
        {"ImageKind dng", encode(ImageKind::dng), {0, 0, 0, 5}},
        {"DirectoryComparisonDisposition failed", encode(DirectoryComparisonDisposition::failed), {0, 0, 0, 3}},
        {"EditorSavedImageCatalogueStatus failed", encode(EditorSavedImageCatalogueStatus::failed), {0, 0, 0, 4}},
        {"FaceVectorDeleteRetryStatus failed", encode(FaceVectorDeleteRetryStatus::failed), {0, 0, 0, 5}},
        {"LibraryAssignmentKind color", encode(LibraryAssignmentKind::color), {0, 0, 0, 3}},
        {"MergeCollisionPolicy backupWins", encode(MergeCollisionPolicy::backupWins), {0, 0, 0, 2}},
        {"RawPartnerAnalysisStep negatives", encode(RawPartnerAnalysisStep::negatives), {0, 0, 0, 2}},
        {"ScanReturnDisposition superseded", encode(ScanReturnDisposition::superseded), {0, 0, 0, 9}},
        {"Double 1.0", encode(1.0), {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the trace names the case, so one run
    // reports every differing encoding.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST(CoreValueCodec, LowersAWholeTextAsItsBareBytes)
{
    const CoreBuffer abc = lowerString("abc");
    // The buffer's own length says where the text ends, so three characters give three bytes
    // rather than the seven they take inside a record.
    EXPECT_EQ(bytesOf(abc), text("abc"));
    freeCoreBuffer(abc);
    const CoreBuffer empty = lowerString("");
    EXPECT_EQ(empty.len, 0u);
    freeCoreBuffer(empty);
}

TEST(CoreValueCodec, RaisesTheConversionErrorOfEachMalformedResult)
{
    // With no bytes at all, a record, an enumeration, an optional and a list fail alike, because
    // each must read something first: a length, a case number, a tag or a count.
    EXPECT_EQ(liftFailure<ParsedFilename>({}), Kind::bufferOverflow);
    EXPECT_EQ(liftFailure<MediaType>({}), Kind::bufferOverflow);
    EXPECT_EQ(liftFailure<std::optional<int64_t>>({}), Kind::bufferOverflow);
    EXPECT_EQ(liftFailure<std::vector<int64_t>>({}), Kind::bufferOverflow);
    // An Int64 needs exactly eight bytes. Seven run out during the read, while nine read well but
    // leave one byte over, which is a different error.
    EXPECT_EQ(liftFailure<int64_t>({0, 0, 0, 0, 0, 0, 0}), Kind::bufferOverflow);
    EXPECT_EQ(liftFailure<int64_t>({0, 0, 0, 0, 0, 0, 0, 0, 0}), Kind::incompleteData);
    EXPECT_EQ(liftFailure<std::optional<int64_t>>({2}), Kind::unexpectedOptionalTag);
    // Case numbers start at 1, so 0 is refused as well as 9, the number after the last ImageKind.
    // The accepted 8 below marks the upper edge.
    EXPECT_EQ(liftFailure<ImageKind>({0, 0, 0, 0}), Kind::unexpectedEnumCase);
    EXPECT_EQ(liftFailure<ImageKind>({0, 0, 0, 9}), Kind::unexpectedEnumCase);
    EXPECT_EQ(liftFailure<ImageKind>({0xFF, 0xFF, 0xFF, 0xFF}), Kind::unexpectedEnumCase);
    EXPECT_EQ(liftFailure<ImageKind>({0, 0, 0, 8}), std::nullopt);
    EXPECT_EQ(liftFailure<ScanWorklistOutcome>({0, 0, 0, 14}), Kind::unexpectedEnumCase);
    // A count that promises more elements than there are bytes.
    EXPECT_EQ(liftFailure<std::vector<int32_t>>({0, 0, 0, 2, 0, 0, 0, 1}), Kind::bufferOverflow);
}

TEST(CoreValueCodec, DescribesEachErrorWithItsText)
{
    struct Case { Kind kind; const char* text; };
    const Case cases[] = {
        {Kind::bufferOverflow, "Reading the requested value would read past the end of the buffer"},
        {Kind::incompleteData, "The buffer still has data after lifting its containing value"},
        {Kind::unexpectedOptionalTag, "Unexpected optional tag; should be 0 or 1"},
        {Kind::unexpectedEnumCase, "Raw enum value doesn't match any cases"},
        {Kind::unexpectedNullPointer, "Raw pointer value was null"},
        {Kind::unexpectedCallError, "CALL_ERROR but no errorClass specified"},
        {Kind::unexpectedStaleHandle, "The object in the handle map has been dropped already"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoreConversionError(c.kind).description(), c.text);
    // A core panic has no fixed text; its description is the message it was made with.
    EXPECT_EQ(CoreConversionError::corePanic("boom").description(), "boom");
}

TEST(CoreValueCodec, ReadsAnyNonZeroBooleanByteAsTrue)
{
    const Bytes bytes{2};
    const CoreBuffer buffer = lowerBytes(bytes.data(), bytes.size());
    // The buffer is not freed here because a successful lift has already taken it. Booleans are
    // thus more lenient than optional tags, where a 2 is an error.
    EXPECT_TRUE(liftResult<bool>(buffer));
}

TEST(CoreValueCodec, NeverReservesMoreElementsThanTheBytesLeftCanHold)
{
    // The first four bytes are the largest positive 32-bit count, 2147483647, and only four bytes
    // follow it.
    const Bytes bytes{0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    CoreByteReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.readLength(), 2147483647u);
    // The reservation is limited to the bytes left divided by the smallest size of an element. An
    // ImageRecord needs more than the four bytes left, giving 0; at two bytes each, 4 / 2 = 2 fit.
    // Without this limit the count alone would decide how much memory is asked for.
    EXPECT_EQ(reader.reservationFor(2147483647, Converter<ImageRecord>::minWireBytes), 0u);
    EXPECT_EQ(reader.reservationFor(2147483647, 2), 2u);
    EXPECT_EQ(liftFailure<std::vector<ImageRecord>>(bytes), Kind::bufferOverflow);
}

TEST(CoreValueCodecDeathTest, StopsOnANegativeLengthOrTextThatIsNotUtf8)
{
    // Read as a signed 32-bit number, these bytes are -2.
    const Bytes negative{0xFF, 0xFF, 0xFF, 0xFE};
    // These two inputs end the process instead of throwing, so liftFailure cannot observe them.
    // Lowering and lifting both happen inside the death statement, in the process that dies.
    EXPECT_DEATH(liftResult<std::string>(lowerBytes(negative.data(), negative.size())), "negative length");
    const Bytes notUtf8{0, 0, 0, 1, 0xFF};
    EXPECT_DEATH(liftResult<std::string>(lowerBytes(notUtf8.data(), notUtf8.size())), "not UTF-8");
}

TEST(CoreValueCodec, EveryRecordAndEnumerationRoundTripsThroughTheCore)
{
    const auto echo = [](std::string_view name, CoreBuffer buffer) {
        // The status starts zeroed so that the check below sees a code set by this call and no
        // leftover value.
        CoreCallStatus status{};
        const CoreBuffer echoed = ovelmere::core::boundary::echoValueForTesting(name, buffer, &status);
        EXPECT_EQ(status.code, 0) << name;
        return echoed;
    };
    // The round trip returns a list of failure texts rather than asserting itself; each becomes a
    // separate test failure.
    for (const std::string& failure : samples::roundTripEveryType(echo))
        ADD_FAILURE() << failure;
}

TEST(CoreValueCodec, EqualRecordsHashAlike)
{
    const ImageRecord a = samples::coreSample<ImageRecord>(1);
    ImageRecord b = a;
    EXPECT_EQ(std::hash<ImageRecord>{}(a), std::hash<ImageRecord>{}(b));
    // Changing one field must break equality. Unequal hashes are not promised for every unequal
    // pair, but this pair is expected to differ.
    b.filePath += "x";
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<ImageRecord>{}(a), std::hash<ImageRecord>{}(b));
    FaceClusterRunRecord zero = samples::coreSample<FaceClusterRunRecord>(2);
    FaceClusterRunRecord negativeZero = zero;
    // 0.0 and -0.0 compare equal although their bits differ, so a hash taken from the raw bits
    // would break the rule that equal records hash alike.
    zero.threshold = 0.0;
    negativeZero.threshold = -0.0;
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(std::hash<FaceClusterRunRecord>{}(zero), std::hash<FaceClusterRunRecord>{}(negativeZero));
}
