#include "app/export/SourceMetadata.h"

#include "app/export/SourceFile.h"
#include "platform/imageio/ImagePropertyKeys.h"

namespace ovelmere {

std::optional<platform::ExifPropertyGroups> readSourceMetadata(const std::filesystem::path& file)
{
    auto opened = SourceFile::open(file);
    auto* source = std::get_if<SourceFile>(&opened);
    if (!source)
        return std::nullopt;
    platform::DescriptorPropertyInput input(source->descriptor(), source->size());
    return platform::readExifPropertyGroups(input);
}

std::optional<std::string> exifDateTimeOriginal(const std::filesystem::path& file)
{
    const std::optional<platform::ExifPropertyGroups> groups = readSourceMetadata(file);
    if (!groups)
        return std::nullopt;
    const auto found = groups->exif.find(platform::kImagePropertyExifDateTimeOriginal);
    if (found == groups->exif.end() || !found->second.string())
        return std::nullopt;
    return *found->second.string();
}

}  // namespace ovelmere
