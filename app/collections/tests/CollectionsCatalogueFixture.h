/*
 * Gives each collection test a fresh catalogue, helpers that fill and query it, and a backup state
 * to switch. SetUp opens the catalogue, and the helpers need that done. They block until their
 * coroutine has finished, so a test can use the result on its next line. The lease shares m_backup
 * with the test, so startBackup takes effect at the next claim.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::testing {

// Runs the event loop until `done` holds. The condition is tested before the deadline, so one that
// already holds succeeds at once. A timeout returns false without failing the test, so callers
// must check the result.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Each pass is limited to about 20 ms, so a steady stream of events cannot keep the
        // condition and the deadline from being checked.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A real catalogue in temporary user folders, and a lease over a backup state the test sets.
class CollectionsCatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application must exist first, because waitFor runs an event loop.
        ensureApplication();
        auto opening = coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string());
        ASSERT_TRUE(QCoro::waitFor(opening));
    }

    // Catalogues files (none written) under the fixture's root; returns their ids in order.
    std::vector<int64_t> addPhotos(const std::vector<std::string>& relativePaths)
    {
        std::vector<coreapi::ImageMetadata> metadata;
        for (const std::string& relative : relativePaths) {
            const std::filesystem::path path = m_folders.root() / relative;
            coreapi::ImageMetadata record;
            record.filePath = path.string();
            record.fileName = path.filename().string();
            // ".jpg" becomes "jpg". Paths need an extension, since substr(1) throws on an empty
            // string.
            record.fileExtension = path.extension().string().substr(1);
            // Size and times are the same for all records, so photos differ just by path.
            record.fileSize = 1000;
            record.createdTimestamp = 1700000000;
            record.modifiedTimestamp = 1700000000;
            record.captureDatetime = "2024:05:01 10:00:00";
            metadata.push_back(record);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        const coreapi::IngestMetadataResult result = QCoro::waitFor(ingesting);
        EXPECT_EQ(result.insertedCount, relativePaths.size());
        return result.imageIds;
    }

    // The photos in any of the collections, as a tab limited to them would ask.
    std::vector<int64_t> photosInCollections(const std::vector<std::string>& labels)
    {
        std::vector<coreapi::QueryPredicate> predicates;
        for (const std::string& label : labels)
            predicates.push_back({.kind = "collection_is", .value = label});
        // Three labels need two connectors. The empty case is handled apart because size() - 1 is
        // unsigned and would wrap to a huge count.
        std::vector<coreapi::Connector> connectors(labels.empty() ? 0 : labels.size() - 1, coreapi::Connector::or_);
        auto querying = coreapi::queryImageIds(predicates, connectors, false, false, coreapi::MediaType::both);
        std::vector<int64_t> ids = QCoro::waitFor(querying);
        // Sorted so that tests can compare with a list in ascending order, whatever order the
        // query returns.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The labels of the photo's visible keywords, sorted.
    std::vector<std::string> visibleKeywordLabels(int64_t id)
    {
        auto reading = coreapi::keywordsForImage(id);
        std::vector<std::string> labels;
        for (const coreapi::KeywordRow& row : QCoro::waitFor(reading))
            if (!row.hiddenAt)
                labels.push_back(row.label);
        std::sort(labels.begin(), labels.end());
        return labels;
    }

    void assignKeyword(std::vector<int64_t> ids, std::vector<std::string> levels)
    {
        auto assigning = coreapi::assignKeywordForIds(std::move(ids), std::move(levels));
        QCoro::waitFor(assigning);
    }

    // Every start raises the epoch, even while a backup is already on, so the lease sees a new run
    // and may alert again.
    void startBackup() { m_backup = {.isBackingUp = true, .isRestoring = false, .busyEpoch = m_backup.busyEpoch + 1}; }
    void startRestore() { m_backup = {.isBackingUp = false, .isRestoring = true, .busyEpoch = m_backup.busyEpoch + 1}; }
    // The epoch is kept, so the next start still gets a number not used before.
    void endBackupOrRestore() { m_backup.isBackingUp = m_backup.isRestoring = false; }

    // Declared first and so destroyed last: the folders outlast the lease and the state it reads.
    IsolatedUserFolders m_folders;
    CatalogueCurationLease::BackupRestoreState m_backup{};
    CatalogueCurationLease m_lease{[this] { return m_backup; }};
};

}  // namespace ovelmere::testing
