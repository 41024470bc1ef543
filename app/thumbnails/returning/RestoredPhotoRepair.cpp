#include "app/thumbnails/returning/RestoredPhotoRepair.h"

#include <exception>

namespace ovelmere {

ThumbnailBuildOutcome repairRestoredThumbnail(const coreapi::ImageRecord& record, const std::string& sourceRoot,
                                              const ScanWorklistStore& store, const ScanThumbnailServices& services,
                                              const std::function<bool()>& cancelled)
{
    const auto cacheDecodes = [&] {
        return services.cacheURL && services.decodes && services.decodes(services.cacheURL(record.filePath));
    };
    if (cacheDecodes())
        return ThumbnailBuildOutcome::cachedAlready;
    if (cancelled && cancelled())
        return ThumbnailBuildOutcome::decodeFailed;
    // Another build may have written it meanwhile.
    if (cacheDecodes())
        return ThumbnailBuildOutcome::built;
    // Linux file systems keep no dataless files, so there is no materialisation policy to turn
    // off around the read.
    try {
        const std::function<bool()> stop = cancelled ? cancelled : [] { return false; };
        const std::optional<std::string> failure =
            ScopedScanThumbnailMaterialization::repairThumbnail(record, sourceRoot, store, services, stop);
        return failure ? ThumbnailBuildOutcome::decodeFailed : ThumbnailBuildOutcome::built;
    } catch (const std::exception&) {
        return ThumbnailBuildOutcome::decodeFailed;
    }
}

}  // namespace ovelmere
