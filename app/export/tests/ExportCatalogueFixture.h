/*
 * Gives export tests a working catalogue to run against instead of a mocked one. SetUp opens a
 * catalogue file under the isolated user folders, and the photo helpers write or take JPEG files,
 * ingest their metadata through the core and hand back the records read from the catalogue. Tests
 * then read the operation log back by kind to see what a job recorded. Core calls are coroutines,
 * which QCoro::waitFor runs to completion on the calling thread, while waitUntil covers work that
 * is finished by the event loop.
 */
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::testing {

// Tests the condition before the deadline, so one that already holds returns true without running
// any events, and one met during the last round of events still counts. Returns false on timeout,
// which the caller has to check.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    // The steady clock keeps the limit right if the system time changes during a wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Queued signals, timers and coroutine resumptions on this thread need the event loop;
        // sleeping here instead would leave them pending until the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The catalogue's record of a file as the export reads it: path, name, size on disk (0 when
// missing) and capture date.
inline coreapi::ImageRecord recordAt(const std::filesystem::path& file, std::optional<std::string> capture = std::nullopt)
{
    coreapi::ImageRecord record;
    record.filePath = file.string();
    record.fileName = file.filename().string();
    // file_size throws for a missing path, hence the existence test first.
    record.fileSize = std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
    record.captureDatetime = std::move(capture);
    return record;
}

// A fresh catalogue in isolated user folders, an operation-log recorder, and real JPEG files
// catalogued through the core.
class ExportCatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before waitFor, which spins a Qt event loop.
        ensureApplication();
        auto opening = coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string());
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without an
        // open catalogue.
        ASSERT_TRUE(QCoro::waitFor(opening));
    }

    // Repeated calls with one name give the same folder, since create_directories accepts an
    // existing one.
    std::filesystem::path folder(const std::string& name) const
    {
        const std::filesystem::path path = m_folders.root() / name;
        std::filesystem::create_directories(path);
        return path;
    }

    // One JPEG per capture time (empty: none), `width` pixels wide so sizes can differ; catalogued.
    std::vector<coreapi::ImageRecord> addPhotos(const std::vector<std::string>& captureTimes,
                                                const std::string& stem = "IMG", int width = 24)
    {
        // Numbering restarts at zero on each call, so a second call in the same test needs another
        // stem; otherwise it writes over the earlier files.
        const std::filesystem::path roll = folder("roll");
        std::vector<coreapi::ImageMetadata> metadata;
        for (size_t index = 0; index < captureTimes.size(); ++index) {
            char name[64];
            // Index 3 with the default stem gives IMG_00003.jpg. The buffer leaves room for a stem
            // of 53 characters before the name is cut.
            std::snprintf(name, sizeof name, "%s_%05zu.jpg", stem.c_str(), index);
            const std::string path = (roll / name).string();
            platform::RasterImage image = platform::RasterImage::make(width, 16, platform::PixelType::uint8);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < width; ++x) {
                    uint8_t* pixel = image.pixel<uint8_t>(x, y);
                    // The index shifts this channel so that neighbouring files differ in content.
                    // The cast wraps at 256: at x = 23, index 48 gives 255 and index 49 gives 0.
                    pixel[0] = static_cast<uint8_t>(x * 9 + index);
                    pixel[1] = static_cast<uint8_t>(y * 13);
                    pixel[2] = 80;
                    pixel[3] = 255;
                }
            // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
            // value.
            EXPECT_TRUE(platform::writeImage(image, path, {}).ok());
            coreapi::ImageMetadata photo;
            photo.filePath = path;
            photo.fileName = name;
            photo.fileExtension = "jpg";
            // Read after the write, so the catalogue holds the encoded file's real size.
            photo.fileSize = std::filesystem::file_size(path);
            photo.createdTimestamp = 1700000000;
            photo.modifiedTimestamp = 1700000000;
            // An empty text leaves the field unset, which is different from storing an empty
            // string.
            if (!captureTimes[index].empty())
                photo.captureDatetime = captureTimes[index];
            metadata.push_back(photo);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        const coreapi::IngestMetadataResult result = QCoro::waitFor(ingesting);
        // A photo that was not inserted as new shows up here, though the test carries on.
        EXPECT_EQ(result.insertedCount, captureTimes.size());
        auto reading = coreapi::getImagesForIds(result.imageIds);
        return QCoro::waitFor(reading);
    }

    // Catalogues a JPEG already on disk with that capture text; its record as the catalogue holds it.
    coreapi::ImageRecord catalogueFile(const std::filesystem::path& file, const std::string& captured)
    {
        // The file must exist, as file_size throws otherwise. Unlike addPhotos, this leaves both
        // timestamps at their defaults and stores the capture text even when it is empty.
        coreapi::ImageMetadata photo;
        photo.filePath = file.string();
        photo.fileName = file.filename().string();
        photo.fileExtension = "jpg";
        photo.fileSize = std::filesystem::file_size(file);
        photo.captureDatetime = captured;
        auto ingesting = coreapi::ingestMetadataWithResult({photo});
        const coreapi::IngestMetadataResult result = QCoro::waitFor(ingesting);
        EXPECT_EQ(result.insertedCount, 1u);
        auto reading = coreapi::getImagesForIds(result.imageIds);
        const std::vector<coreapi::ImageRecord> records = QCoro::waitFor(reading);
        // Calling front() on an empty vector is undefined, so a failed read yields a default
        // record instead.
        return records.empty() ? coreapi::ImageRecord{} : records.front();
    }

    // Joins the entries of each listed run of this kind into one list, run after run, without
    // marking where one run ends. No matching run gives an empty list.
    std::vector<coreapi::OperationLogEntryRecord> logEntries(const std::string& kind)
    {
        std::vector<coreapi::OperationLogEntryRecord> found;
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
            if (run.kind == kind)
                for (const coreapi::OperationLogEntryRecord& entry :
                     QCoro::waitFor(coreapi::operationLogEntries(run.id, std::nullopt, 50, 0)))
                    found.push_back(entry);
        return found;
    }

    // Also shows runs that have no entries, which logEntries cannot reveal.
    std::vector<coreapi::OperationLogRun> logRuns(const std::string& kind)
    {
        std::vector<coreapi::OperationLogRun> found;
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
            if (run.kind == kind)
                found.push_back(run);
        return found;
    }

    // Declared first because the preferences path is built from its root; it is also destroyed
    // last, after everything that uses the folders.
    IsolatedUserFolders m_folders;
    std::unique_ptr<platform::Preferences> m_preferences =
        std::make_unique<platform::Preferences>(m_folders.root() / "preferences.json");
    // The order of these four matters: the tracker takes the notifier, and the recorder takes all
    // three others, so each must be constructed earlier and outlive its user. They are built with
    // the fixture, before SetUp opens the catalogue.
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
};

}  // namespace ovelmere::testing
