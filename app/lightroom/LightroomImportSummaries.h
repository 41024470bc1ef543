#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

namespace ovelmere {

// Outcome counts of lifting thumbnails out of the catalog's own previews.
struct PreviewLiftSummary {
    int64_t lifted = 0;         // thumbnails made from previews
    int64_t cachedAlready = 0;  // photos that already had a cached thumbnail
    int64_t noPreview = 0;
    int64_t readFail = 0;  // previews that could not be read; built from the photo files instead
    int64_t onlineOnly = 0;
    uint64_t onlineOnlyBytes = 0;
    int64_t onlineOnlyDownloaded = 0;
    int64_t damaged = 0;
    std::optional<std::string> packageIssue{};
    bool operator==(const PreviewLiftSummary&) const = default;

    // Why photos of the import have no thumbnail yet, for reports: the package issue, then one
    // sentence each for previews only in the cloud, empty or unreachable, and unreadable.
    std::vector<std::string> noThumbnailLines() const;
};

// Outcome of cataloguing the JPEG halves of RAW+JPEG pairs.
struct SidecarImportSummary {
    int64_t catalogued = 0;
    int64_t updated = 0;
    int64_t alreadyCatalogued = 0;
    int64_t missingOnDisk = 0;
    uint64_t keywordRowsMirrored = 0;
    int64_t thumbnailsAliased = 0;
    std::vector<int64_t> imageIds{};
    bool identitiesComplete = true;
    std::optional<std::string> discoveryFailureMessage{};
    uint64_t failedRows = 0;
    std::optional<std::string> firstFailureMessage{};
    bool operator==(const SidecarImportSummary&) const = default;
};

// One smart collection that was not saved as a gallery query, and why.
struct SmartCollectionSkip {
    QUuid id{};
    std::string name{};
    std::string reason{};
};

struct SmartCollectionImportSummary {
    std::vector<std::string> imported{};  // names saved as gallery queries
    bool persistenceVerified = true;
    std::vector<SmartCollectionSkip> skipped{};
};

}  // namespace ovelmere
