/*
 * Reads one EXIF text value from a photo in steps, from classification through opening and parsing
 * to the lookup, and gives none as soon as a step has nothing to offer.
 */
#include "app/cloud/CaptureDateText.h"

#include "app/cloud/CloudFileClass.h"
#include "platform/files/ContentFile.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImagePropertySource.h"
#include "platform/imageio/PropertyInput.h"

namespace ovelmere {

std::optional<std::string> exifCaptureDateText(const std::filesystem::path& file)
{
    const CloudFileClass fileClass = classifyCloudFile(file, std::nullopt, std::nullopt).fileClass;
    // This must come before the open. The other classes go on: a missing file, for instance, ends
    // at the failed open.
    if (fileClass == CloudFileClass::placeholder || fileClass == CloudFileClass::unknownAllocation)
        return std::nullopt;
    platform::ContentFile content = platform::ContentFile::open(file);
    if (!content.ok())
        return std::nullopt;
    // Works on the descriptor that content holds; content is declared first and so outlives both
    // the input and the source.
    platform::DescriptorPropertyInput input(content.descriptor(), content.status().st_size);
    auto source = platform::ImagePropertySource::create(input, std::nullopt);
    if (!source)
        return std::nullopt;
    const std::optional<platform::PropertyDictionary> properties = source->copyProperties();
    if (!properties)
        return std::nullopt;
    const platform::PropertyDictionary* exif = platform::findGroup(*properties, platform::kImagePropertyExifDictionary);
    if (!exif)
        return std::nullopt;
    const platform::PropertyValue* value = platform::findProperty(*exif, platform::kImagePropertyExifDateTimeOriginal);
    // A value stored as something other than a string counts as absent.
    if (!value || !value->string())
        return std::nullopt;
    return *value->string();
}

}  // namespace ovelmere
