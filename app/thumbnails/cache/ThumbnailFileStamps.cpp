/*
 * Hands both calls to the platform's file time functions, in the whole seconds that records' dates
 * are compared in.
 */
#include "app/thumbnails/cache/ThumbnailFileStamps.h"

#include "platform/files/FileTimes.h"

namespace ovelmere {

std::optional<int64_t> fileStamp(const std::filesystem::path& file)
{
    return platform::modificationSeconds(file);
}

void setFileDates(const std::filesystem::path& file, int64_t stamp)
{
    platform::setModificationSeconds(file, stamp);
}

}  // namespace ovelmere
