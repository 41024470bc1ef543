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

}  // namespace ovelmere
