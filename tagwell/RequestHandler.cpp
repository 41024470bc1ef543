/*
 * Reduces an image file's metadata to a small set of selected keys and encodes it as a binary
 * property list. handleRequest looks the extension up in the RAW table: a match sends the file
 * through readRawProperties, which loads it whole and accepts it only under an expected type
 * identifier, while other files are read through the descriptor. Both routes end in
 * encodePropertyList, which filters the top level and four groups with plistSafeProperties.
 * Extensions are compared byte for byte, so callers must pass them lower-cased.
 */
#include "tagwell/RequestHandler.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/imageio/ExifPropertyReader.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImagePropertySource.h"
#include "platform/imageio/ImagePropertyTypes.h"
#include "platform/imageio/PropertyList.h"

namespace ovelmere::tagwell {
namespace {

using namespace ovelmere::platform;

struct RawRow {
    std::string_view extension;
    std::array<std::string_view, 3> candidates;
};

// Slots a row leaves out are empty views, which rawCandidates drops. Candidates are tried in the
// order written. "mef" and "x3f" have none but still need their rows: being listed sends them down
// the RAW path, where only the declared type can qualify them. The array size must match the rows,
// since a missing row would compile and leave a blank one.
constexpr std::array<RawRow, 25> kRawTable{{
    {"nef", {"com.nikon.raw-image"}},
    {"nrw", {"com.nikon.nrw-raw-image"}},
    {"cr2", {"com.canon.cr2-raw-image"}},
    {"cr3", {"com.canon.cr3-raw-image"}},
    {"crw", {"com.canon.crw-raw-image"}},
    {"arw", {"com.sony.arw-raw-image"}},
    {"sr2", {"com.sony.sr2-raw-image"}},
    {"srf", {"com.sony.raw-image"}},
    {"raf", {"com.fuji.raw-image"}},
    {"dng", {"com.adobe.raw-image"}},
    {"orf", {"com.olympus.or-raw-image", "com.olympus.sr-raw-image", "com.olympus.raw-image"}},
    {"rw2", {"com.panasonic.rw2-raw-image"}},
    {"raw", {"com.panasonic.raw-image", "com.leica.raw-image"}},
    {"rwl", {"com.leica.rwl-raw-image"}},
    {"srw", {"com.samsung.raw-image"}},
    {"pef", {"com.pentax.raw-image"}},
    {"3fr", {"com.hasselblad.3fr-raw-image"}},
    {"fff", {"com.hasselblad.fff-raw-image"}},
    {"iiq", {"com.phaseone.raw-image"}},
    {"mos", {"com.leafamerica.raw-image"}},
    {"mrw", {"com.konicaminolta.raw-image"}},
    {"dcr", {"com.kodak.raw-image"}},
    {"kdc", {"com.kodak.raw-image"}},
    {"mef", {}},
    {"x3f", {}},
}};

constexpr std::array<const char*, 4> kTopLevelKeys{kImagePropertyPixelWidth, kImagePropertyPixelHeight,
                                                   kImagePropertyColorModel, kImagePropertyDepth};
constexpr std::array<const char*, 4> kTiffKeys{kImagePropertyTIFFMake, kImagePropertyTIFFModel,
                                               kImagePropertyTIFFArtist, kImagePropertyTIFFCopyright};
constexpr std::array<const char*, 6> kExifKeys{kImagePropertyExifLensModel,     kImagePropertyExifFocalLength,
                                               kImagePropertyExifFNumber,       kImagePropertyExifExposureTime,
                                               kImagePropertyExifISOSpeedRatings,
                                               kImagePropertyExifDateTimeOriginal};
constexpr std::array<const char*, 6> kGpsKeys{kImagePropertyGPSLatitude,     kImagePropertyGPSLatitudeRef,
                                              kImagePropertyGPSLongitude,    kImagePropertyGPSLongitudeRef,
                                              kImagePropertyGPSAltitude,     kImagePropertyGPSAltitudeRef};
constexpr std::array<const char*, 2> kIptcKeys{kImagePropertyIPTCByline, kImagePropertyIPTCCaptionAbstract};

bool isScalarSafe(const PropertyValue& value)
{
    return !value.array() && !value.dictionary();
}

// Arrays may be one level deep: an array holding 100 passes, as does an empty one, while an array
// holding another array fails. Dictionaries fail here; the wanted groups are rebuilt by
// encodePropertyList instead.
bool isPlistSafe(const PropertyValue& value)
{
    if (const PropertyArray* array = value.array())
        return std::all_of(array->begin(), array->end(), isScalarSafe);
    return !value.dictionary();
}

// The whole file in memory, read once through the request's descriptor so that every
// RAW candidate shares it; a short read is remembered by the SourceFile.
class WholeFileInput : public PropertyInput {
public:
    explicit WholeFileInput(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    int64_t size() const override { return static_cast<int64_t>(m_bytes.size()); }
    size_t readAt(int64_t position, uint8_t* buffer, size_t count) override
    {
        if (position < 0 || position >= size() || count < 1)
            return 0;
        // The range check above keeps this subtraction from wrapping. With 100 bytes held, a read
        // of 20 at position 90 copies 10, and one at position 100 has already returned 0.
        const size_t wanted = std::min(count, m_bytes.size() - static_cast<size_t>(position));
        std::copy_n(m_bytes.data() + position, wanted, buffer);
        return wanted;
    }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

std::optional<std::vector<std::string_view>> rawCandidates(std::string_view extension)
{
    for (const RawRow& row : kRawTable) {
        if (row.extension != extension)
            continue;
        std::vector<std::string_view> candidates;
        for (std::string_view candidate : row.candidates) {
            if (!candidate.empty())
                candidates.push_back(candidate);
        }
        return candidates;
    }
    return std::nullopt;
}

PropertyDictionary plistSafeProperties(std::span<const char* const> keys, const PropertyDictionary& source)
{
    PropertyDictionary output;
    for (const char* key : keys) {
        const PropertyValue* value = findProperty(source, key);
        if (value && isPlistSafe(*value))
            output.insert_or_assign(key, *value);
    }
    return output;
}

HandlerResult encodePropertyList(const PropertyDictionary& properties)
{
    PropertyDictionary output = plistSafeProperties(kTopLevelKeys, properties);
    const std::pair<const char*, std::span<const char* const>> groups[] = {
        {kImagePropertyTIFFDictionary, kTiffKeys},
        {kImagePropertyExifDictionary, kExifKeys},
        {kImagePropertyGPSDictionary, kGpsKeys},
        {kImagePropertyIPTCDictionary, kIptcKeys},
    };
    for (const auto& [groupKey, keys] : groups) {
        // A group that is absent or is not a dictionary is left out, but one with no surviving key
        // is still written as an empty dictionary, so its presence in the file is not lost.
        if (const PropertyDictionary* group = findGroup(properties, groupKey))
            output.insert_or_assign(groupKey, plistSafeProperties(keys, *group));
    }
    std::optional<std::vector<uint8_t>> encoded = encodeBinaryPropertyList(output);
    if (!encoded || encoded->size() > kLargestPayload)
        return WorkerError::encodingFailed;
    return std::move(*encoded);
}

HandlerResult readRawProperties(SourceFile& source, std::span<const std::string_view> candidates,
                                const std::optional<std::string>& declaredType)
{
    const auto& supported = readableImageTypes();
    std::vector<std::string> usable;
    for (std::string_view candidate : candidates) {
        if (supported.contains(candidate))
            usable.emplace_back(candidate);
    }
    // The declared type is tried last, after the table's candidates, and the find keeps it from
    // being tried twice. It must itself be a readable camera RAW type, so an extension declared as
    // an ordinary image cannot bring that type into the RAW path.
    if (declaredType && conformsToCameraRaw(*declaredType) && supported.contains(*declaredType) &&
        std::find(usable.begin(), usable.end(), *declaredType) == usable.end())
        usable.push_back(*declaredType);
    if (usable.empty())
        return WorkerError::rawTypeNotConfirmed;

    // In memory rather than mapped: a file that shrinks while it is read then gives a
    // failed read instead of a fault that would end the worker.
    if (source.size() > kLargestWholeFileRead)
        return WorkerError::unreadableDescriptor;
    std::vector<uint8_t> bytes(static_cast<size_t>(source.size()));
    if (source.input.readAt(0, bytes.data(), bytes.size()) != bytes.size())
        return WorkerError::unreadableDescriptor;
    WholeFileInput whole(std::move(bytes));

    // Remembers the failure to report if no candidate succeeds. A type mismatch replaces only the
    // initial noImageSource, while missing properties replace either. So a mismatch, then missing
    // properties, then another mismatch reports noProperties.
    WorkerError result = WorkerError::noImageSource;
    for (const std::string& candidate : usable) {
        auto image = ImagePropertySource::create(whole, candidate);
        if (!image || image->type().empty())
            continue;
        // The detected type may be any usable one, not just the candidate passed to create: an
        // "orf" file opened under the first identifier but reported as the third still counts when
        // both are readable.
        if (std::find(usable.begin(), usable.end(), image->type()) == usable.end()) {
            if (result == WorkerError::noImageSource)
                result = WorkerError::rawTypeNotConfirmed;
            continue;
        }
        // The first candidate that yields properties decides the reply, even when encoding them
        // then fails; later candidates are not tried.
        if (std::optional<PropertyDictionary> properties = image->copyProperties())
            return encodePropertyList(*properties);
        result = WorkerError::noProperties;
    }
    return result;
}

HandlerResult handleRequest(SourceFile& source, const std::optional<std::string>& extension)
{
    const std::optional<std::string> declaredType = extension ? declaredImageType(*extension) : std::nullopt;
    if (extension) {
        // Returning here means a listed RAW extension never falls back to the general reader
        // below, even when its row is empty or no type is confirmed.
        if (std::optional<std::vector<std::string_view>> candidates = rawCandidates(*extension))
            return readRawProperties(source, *candidates, declaredType);
    }
    auto image = ImagePropertySource::create(source.input, declaredType);
    if (!image)
        return WorkerError::noImageSource;
    std::optional<PropertyDictionary> properties = image->copyProperties();
    if (!properties)
        return WorkerError::noProperties;
    return encodePropertyList(*properties);
}

}  // namespace ovelmere::tagwell
