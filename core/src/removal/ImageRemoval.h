#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "queries/SqlFragment.h"
#include "sql/Connection.h"
#include "support/Expected.h"
#include "vector_records/VectorStoreHooks.h"

namespace ovelmere::core {

// What a removal takes: photo ids (ascending, no repeats) or a condition over `images`
// whose values travel as bound parameters.
using RemovalSelection = std::variant<std::vector<int64_t>, SqlFragment>;

struct ImageRemovalOutcome {
    int64_t deletedImageRows = 0;         // rows the final delete removed
    int64_t removedFaceObservations = 0;  // face observations in the frozen face set
    int64_t removalSetSize = 0;           // photos in the frozen removal set
};

namespace removal {

// Removes the photos and everything that hangs on them in one transaction, keeping what the
// user authored (rating, flag, colour label, rotation, keyword rows) in removal tombstones
// keyed by path, and queueing the removed faces' and photos' vectors for deletion. The sets
// are frozen into temporary tables first and dropped afterwards. A failure text means
// nothing was removed.
Expected<ImageRemovalOutcome> removeImages(Connection& connection, const RemovalSelection& selection);

}  // namespace removal

// Workers: absent when nothing was asked, the request was refused or the removal failed
// (the last two with a line on standard error).
std::optional<ImageRemovalOutcome> removeImagesByIdsImplWithProbe(Connection& connection,
                                                                  const std::vector<int64_t>& ids);
std::optional<ImageRemovalOutcome> removeImagesForFiltersImpl(Connection& connection, const std::string& pathPrefix,
                                                              const std::string& datePrefix);

// Operations: the removal under the catalogue lock, then, after a removal, the drains of the
// face- and image-vector delete queues that `hooks` provide. Answer the number of photos removed.
uint64_t removeImagesByIds(const std::vector<int64_t>& ids, const CatalogueVectorHooks& hooks);
uint64_t removeImagesForFilters(const std::string& pathPrefix, const std::string& datePrefix,
                                const CatalogueVectorHooks& hooks);

}  // namespace ovelmere::core
