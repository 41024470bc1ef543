#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// Read-only questions asked before the records of shared-album items inside a photo-library
// package are removed: which rows lie at least two folder levels below an "originals"
// folder, and what depends on given photos.

// `filePaths`: parallel to imageIds.
using api::AppleSharedAlbumCleanupTargets;

// `encumberedImageIds`: ascending, no repeats.
using api::AppleSharedAlbumDependentCensus;

// `originalsPrefix` is the full path of an originals folder with its closing "/"; it must end
// in "/originals/" and lie inside a ".photoslibrary/" package. Rows by ascending id.
AppleSharedAlbumCleanupTargets appleSharedAlbumCleanupTargetsImpl(Connection& connection,
                                                                  const std::string& originalsPrefix);
// Counts per dependent table, 500 ids per statement (a row is counted once per chunk).
AppleSharedAlbumDependentCensus appleSharedAlbumDependentCensusImpl(Connection& connection,
                                                                    const std::vector<int64_t>& ids);

// Operations: guarded, under the catalogue lock; an error message also goes to standard error.
AppleSharedAlbumCleanupTargets appleSharedAlbumCleanupTargets(const std::string& originalsPrefix);
AppleSharedAlbumDependentCensus appleSharedAlbumDependentCensus(const std::vector<int64_t>& ids);

}  // namespace ovelmere::core
