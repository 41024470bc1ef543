#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class OperationLogRecorder;
namespace platform {
class Preferences;
}

// One copied file: the catalogued source and the copy's path below the destination folder.
struct CopiedPair {
    std::string sourcePath{};
    std::string destinationRelativePath{};
};

// The second step of Copy and Import: reads the facts of each copy, merges one record per copy
// into the catalogue in chunks of 2000, lets each copy inherit its source's keywords and cached
// thumbnail, and prints one summary line. A marker in the preferences ("copyImportUnfinishedRuns")
// outlives a run cut off by a crash, so that the next launch owes a thumbnail pass. Main thread.
class CopyCatalogueImporter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kUnfinishedRunsKey = "copyImportUnfinishedRuns";
    static constexpr size_t kChunkSize = 2000;

    // The copy's file facts.
    struct Statted {
        coreapi::ImageRecord source{};
        std::string destinationPath{};
        uint64_t fileSize = 0;
        int64_t createdTimestamp = 0;
        int64_t modifiedTimestamp = 0;
    };

    struct Counts {
        uint64_t inserted = 0;
        uint64_t updated = 0;
        uint64_t failed = 0;
        uint64_t keywordRows = 0;
        uint64_t thumbnailsAliased = 0;
        uint64_t withoutSource = 0;
        uint64_t unreadable = 0;
        std::optional<std::string> firstFailure{};
    };

    // `recorder` may be null: rolled-back rows are then only printed.
    CopyCatalogueImporter(platform::Preferences& preferences, OperationLogRecorder* recorder, QObject* parent = nullptr);

    // Catalogues the copies; returns at once for an empty list. Resumes on the main thread.
    QCoro::Task<Counts> catalogue(std::vector<CopiedPair> pairs, std::filesystem::path destination,
                                  std::vector<coreapi::ImageRecord> sourceRecords);

    // At launch: a marker of a run that is not under way in this process sets
    // "thumbnailBuildInProgress" and is cleared.
    void reportUnfinishedRunsAtLaunch();
    // Grants the destination folder of a run to the catalogue, so that its copies count as covered.
    void setGrantDestination(std::function<void(const std::filesystem::path& folder)> grant)
    {
        m_grantDestination = std::move(grant);
    }

    static std::optional<Statted> statFile(const std::filesystem::path& copy);
    static coreapi::ImageMetadata metadata(const Statted& statted);
    static std::string summaryLine(const Counts& counts);

signals:
    void catalogueDidChange();

private:
    void markUnfinished(const std::string& runID);
    void clearUnfinished(const std::string& runID);
    QCoro::Task<void> recordRolledBack(Counts counts, std::filesystem::path destination);

    platform::Preferences& m_preferences;
    OperationLogRecorder* m_recorder = nullptr;
    std::set<std::string> m_activeRunIDs{};
    std::function<void(const std::filesystem::path&)> m_grantDestination{};
};

}  // namespace ovelmere
