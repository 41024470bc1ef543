#include "app/applephotos/ApplePhotosFilePath.h"

namespace ovelmere {

std::string applePhotosFilePath(const std::filesystem::path& originals, const std::string& directory,
                                const std::string& fileName)
{
    return (originals / directory / fileName).string();
}

}  // namespace ovelmere
