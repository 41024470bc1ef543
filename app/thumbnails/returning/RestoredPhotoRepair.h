#pragma once

#include <functional>
#include <string>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/savedscan/ScopedScanThumbnailMaterialization.h"
#include "app/thumbnails/photo/ThumbnailBuildOutcome.h"

namespace ovelmere {

// One photo a saved scan restored into the catalogue: `cachedAlready` when its cached thumbnail
// decodes, else its thumbnail made from the local original on the scan's approved source
// (`built`), or `decodeFailed` when it could not be, when `cancelled` answers true first or when
// the repair throws. Blocks; runs on the build lane under the slot its caller holds, so the
// services' rebuild must not ask for another.
ThumbnailBuildOutcome repairRestoredThumbnail(const coreapi::ImageRecord& record, const std::string& sourceRoot,
                                              const ScanWorklistStore& store, const ScanThumbnailServices& services,
                                              const std::function<bool()>& cancelled);

}  // namespace ovelmere
