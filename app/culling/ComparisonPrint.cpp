/*
 * Turns a photo's cached thumbnail into a compact print, measures how far two prints lie apart,
 * and converts prints to and from a stored blob. For a catalogued photo, makeComparisonPrint loads
 * the thumbnail, passes it to printOf and reports which step failed. The encoder and decoder share
 * one layout, so a change to it needs a new kFormatVersion for older blobs to be refused. The
 * stamp and timestamp functions work on a photo's metadata alone. No state is kept between calls.
 */
#include "app/culling/ComparisonPrint.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include <opencv2/img_hash.hpp>
#include <opencv2/imgproc.hpp>

#include "app/culling/FocusComputation.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

namespace ovelmere::ComparisonPrints {

namespace {

constexpr char kMagic[4] = {'O', 'V', 'C', 'P'};
// Magic, version and value count take 12 bytes. With 8 hash and 42 moment values of 4 bytes each,
// a whole blob is 212 bytes.
constexpr size_t kHeaderBytes = 4 + 4 + 4;
constexpr size_t kValueCount = ComparisonPrint::kHashBytes + ComparisonPrint::kMomentCount;

void putUint32(std::vector<uint8_t>& out, uint32_t value)
{
    // Shifting out the low byte first gives the same blob on any host: 0x01020304 becomes 04 03 02
    // 01.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

uint32_t getUint32(const uint8_t* bytes)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 128 or more would be
    // shifted into the sign bit.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

std::optional<int64_t> utcSeconds(int year, int month, int day, int hour, int minute, int second, int offsetSeconds)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 60)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm normalises the fields in place, which is what the comparison of the day below relies
    // on.
    const time_t seconds = ::timegm(&parts);
    if (parts.tm_mday != day)  // 31 April and the like roll over: not a date
        return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is taken off: 12:00 at +02:00
    // (7200 seconds) is 10:00 UTC.
    return int64_t(seconds) - offsetSeconds;
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    // The cast matters because isspace is undefined for negative values, which bytes of UTF-8 text
    // can be where char is signed.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

}  // namespace

std::optional<ComparisonPrint> printOf(const platform::RasterImage& image)
{
    if (image.empty() || image.pixelType != platform::PixelType::uint8 || image.width < 2 || image.height < 2)
        return std::nullopt;
    try {
        // Wraps the image's own bytes without copying. The const_cast only satisfies the
        // constructor: the matrix serves as a source and is not written to.
        const cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.bytes.data()),
                           image.rowBytes());
        cv::Mat bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        cv::Mat hash, moments;
        cv::img_hash::PHash::create()->compute(bgr, hash);
        cv::img_hash::ColorMomentHash::create()->compute(bgr, moments);
        // The copies below read a fixed number of elements through raw pointers, so the sizes have
        // to be right first.
        if (hash.total() != ComparisonPrint::kHashBytes || moments.total() != ComparisonPrint::kMomentCount)
            return std::nullopt;
        ComparisonPrint print;
        print.hash.assign(hash.ptr<uint8_t>(), hash.ptr<uint8_t>() + ComparisonPrint::kHashBytes);
        // Hu moments span many decades (1e-3 down to 1e-20): compared on a signed log scale.
        const double* raw = moments.ptr<double>();
        // A moment of 1e-3 becomes about 6 and one of 1e-20 almost 0; the sign is put back
        // afterwards, so -1e-3 becomes about -6.
        for (size_t i = 0; i < ComparisonPrint::kMomentCount; ++i)
            print.moments.push_back(float(std::copysign(std::log10(1.0 + std::fabs(raw[i]) * 1e9), raw[i])));
        // A NaN would spoil the distances, and the decoder refuses values that are not finite, so
        // such a print is not handed out.
        for (float value : print.moments)
            if (!std::isfinite(value))
                return std::nullopt;
        return print;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

double distance(const ComparisonPrint& a, const ComparisonPrint& b)
{
    // Infinity puts prints of different sizes beyond any finite threshold. The check also lets the
    // loops index both prints by the size of the first.
    if (a.hash.size() != b.hash.size() || a.moments.size() != b.moments.size())
        return std::numeric_limits<double>::infinity();
    int bits = 0;
    for (size_t i = 0; i < a.hash.size(); ++i)
        bits += std::popcount(unsigned(a.hash[i] ^ b.hash[i]));
    double squares = 0;
    for (size_t i = 0; i < a.moments.size(); ++i) {
        const double d = double(a.moments[i]) - double(b.moments[i]);
        squares += d * d;
    }
    // For example, 10 differing bits and moments 0.3 apart give 0.3 * 10 + 5.0 * 0.3 = 4.5.
    return kHashBitWeight * bits + kMomentWeight * std::sqrt(squares);
}

std::vector<uint8_t> encodeComparisonPrint(const ComparisonPrint& print)
{
    std::vector<uint8_t> blob(kMagic, kMagic + 4);
    putUint32(blob, ComparisonPrint::kFormatVersion);
    // The count is the constant, not the actual sizes, so both vectors must be full: a shorter
    // print gives a blob that the decoder refuses.
    putUint32(blob, uint32_t(kValueCount));
    // Hash bytes are stored as floats like the moments; 0 to 255 fit exactly, so they come back
    // unchanged.
    for (uint8_t byte : print.hash)
        putUint32(blob, std::bit_cast<uint32_t>(float(byte)));
    for (float value : print.moments)
        putUint32(blob, std::bit_cast<uint32_t>(value));
    return blob;
}

std::optional<ComparisonPrint> decodeComparisonPrint(const std::vector<uint8_t>& blob)
{
    // The length is tested first because the other conditions read at fixed positions in the blob.
    if (blob.size() != kHeaderBytes + 4 * kValueCount || std::memcmp(blob.data(), kMagic, 4) != 0
        || getUint32(blob.data() + 4) != ComparisonPrint::kFormatVersion || getUint32(blob.data() + 8) != kValueCount)
        return std::nullopt;
    ComparisonPrint print;
    const uint8_t* values = blob.data() + kHeaderBytes;
    for (size_t i = 0; i < kValueCount; ++i) {
        const float value = std::bit_cast<float>(getUint32(values + 4 * i));
        if (!std::isfinite(value))
            return std::nullopt;
        if (i < ComparisonPrint::kHashBytes) {
            // Only a whole number in byte range can be a hash byte. A value of 12.5 would
            // otherwise be cut to 12, and the cast of one out of range is undefined.
            if (value < 0 || value > 255 || value != std::floor(value))
                return std::nullopt;
            print.hash.push_back(uint8_t(value));
        } else {
            print.moments.push_back(value);
        }
    }
    return print;
}

std::pair<std::optional<ComparisonPrint>, std::optional<SimilarPrintFailure>> makeComparisonPrint(
    const coreapi::SimilarPhotoCandidate& candidate)
{
    std::error_code error;
    // With the error argument a file system failure does not throw; it counts as a missing
    // thumbnail.
    if (!std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(candidate.filePath), error))
        return {std::nullopt, SimilarPrintFailure::noCachedThumbnail};
    const auto thumbnail = FocusMeasure::loadThumbnailImage(candidate.filePath);
    if (!thumbnail)
        return {std::nullopt, SimilarPrintFailure::thumbnailUnreadable};
    auto print = printOf(*thumbnail);
    if (!print)
        return {std::nullopt, SimilarPrintFailure::analysisFailed};
    return {std::move(print), std::nullopt};
}

std::string sourceStamp(const coreapi::SimilarPhotoCandidate& candidate)
{
    // Absent parts keep their separators: size 10, created at 5 and nothing else gives "10|5|||".
    // An absent part and an empty one look the same.
    return std::to_string(candidate.fileSize) + "|" + std::to_string(candidate.createdTimestamp) + "|"
        + candidate.captureDatetime.value_or("") + "|" + candidate.directoryPath.value_or("") + "|"
        + candidate.cameraModel.value_or("");
}

std::optional<int64_t> captureTimestamp(const std::string& raw)
{
    const std::string text = trimmed(raw);
    int year, month, day, hour, minute, second, consumed = 0;
    // %n stores how much was read and does not count towards the 6. The length of 19 enforces
    // two-digit fields, since %2d would also take a single digit.
    if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) == 6
        && size_t(consumed) == text.size() && text.size() == 19)
        return utcSeconds(year, month, day, hour, minute, second, 0);
    // ISO 8601 with its zone: "Z", "+HH:MM" or "+HHMM".
    consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6
        || consumed != 19)
        return std::nullopt;
    // What follows the seconds must be a zone and nothing else. Fractions such as ".5Z" end up
    // here and are refused, as is a time without a zone.
    const std::string zone = text.substr(19);
    if (zone == "Z")
        return utcSeconds(year, month, day, hour, minute, second, 0);
    int zoneHours = 0, zoneMinutes = 0, zoneConsumed = 0;
    // The empty branches are the accepted forms. The consumed count, 5 for "02:00" and 4 for
    // "0200", makes sure that the whole zone was read.
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-')
        && std::sscanf(zone.c_str() + 1, "%2d:%2d%n", &zoneHours, &zoneMinutes, &zoneConsumed) == 2 && zoneConsumed == 5) {
    } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')
               && std::sscanf(zone.c_str() + 1, "%2d%2d%n", &zoneHours, &zoneMinutes, &zoneConsumed) == 2
               && zoneConsumed == 4) {
    } else {
        return std::nullopt;
    }
    if (zoneHours > 23 || zoneMinutes > 59)
        return std::nullopt;
    // "-05:30" gives -19800, and because utcSeconds subtracts the offset, the result lies later
    // than the local time.
    const int offset = (zone[0] == '-' ? -1 : 1) * (zoneHours * 3600 + zoneMinutes * 60);
    return utcSeconds(year, month, day, hour, minute, second, offset);
}

}  // namespace ovelmere::ComparisonPrints
