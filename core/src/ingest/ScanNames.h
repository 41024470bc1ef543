#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "ingest/ImageMetadata.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// `stagedCount`: names parked as pending returns; `unprovedCount`: names neither inserted nor proved present.
using api::ScanNameBatchResult;

// An approved scan source: an absolute root without "." or ".." components, and its
// stable identity.
struct ScanSource {
    std::string root{};
    std::string identity{};
};

// Reads a source key, a JSON array of exactly two strings (root, identity).
Expected<ScanSource> checkScanSource(std::string_view sourceKey);

// The canonical JSON text of a source as the catalogue stores it: ["<root>","<identity>"].
std::string storedSourceKey(const ScanSource& source);

// True when `path` lies inside `root` component by component ("/Volumes/A" holds
// "/Volumes/A/x.jpg", not "/Volumes/AB/x.jpg") and has no "." or ".." component.
bool isExactPathInside(std::string_view path, std::string_view root);

// The id of the newest job of the saved-scan worklist that is bound to this incarnation and
// file identity and not superseded; none when there is none.
Expected<std::optional<std::string>> currentScanReturnJob(Connection& connection, const std::string& incarnation,
                                                          const std::string& fileIdentity);

// Adds a batch of scan names of one source: names at the path of a removed photo that is not
// catalogued are parked as pending returns (a return parked before with the same facts keeps
// its ticket); the other names are ingested like ingest_metadata_bulk, a still's capture date
// kept only when it was read. A failure before the ingest writes nothing.
Expected<ScanNameBatchResult> ingestScanNamesImpl(Connection& connection, const std::string& binding,
                                                  const std::string& scanId, const std::string& sourceKey,
                                                  const std::vector<ImageMetadata>& records);

}  // namespace ovelmere::core
