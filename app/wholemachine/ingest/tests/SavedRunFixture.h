/*
 * Gives a test a catalogue in folders of its own and the means to save scans of plain folders that
 * stand in for drives. SetUp opens the catalogue, keeps its incarnation and file identity in
 * m_binding and replaces two answers of m_core; worklist() hands both to the store, so it depends
 * on SetUp having succeeded. The static photo helpers touch the drive folder, and cataloguedPhotos
 * the open catalogue too. Photos have to be on disk before worklist() is called with a walk,
 * because the walk lists what it finds there.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::ingesttesting {

namespace fs = std::filesystem;

// A catalogue of its own and the saved-scan worklists of drives that the tests make as folders.
class SavedRunFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QCoro::waitFor spins a Qt event loop, so the application object has to exist before the
        // first wait below.
        ovelmere::testing::ensureCoreApplication();
        // A fatal assertion in SetUp makes gtest skip the test body, so a test does not go on to
        // dereference an empty m_binding.
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
        ASSERT_FALSE(pair.error);
        m_binding = coreapi::ScanWorklistBinding{pair.incarnation, pair.fileIdentity};
        m_core = ScanWorklistCore::live();
        // Free space is a fixed figure, exactly the store's reserve, so the result does not depend
        // on how full the test machine's disk is.
        m_core.availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); };
        // The identity follows from the root path alone: a folder "/t/A" is "drive|/t/A" each time
        // it is asked. A test that wants a drive to look replaced assigns another function before
        // it creates its store.
        m_core.driveIdentity = [](const std::string& root) -> std::optional<std::string> { return "drive|" + root; };
    }

    // Photos written under "DCIM" of the drive; their paths, in the order named.
    static std::vector<std::string> writePhotos(const fs::path& drive, const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            const fs::path path = drive / "DCIM" / name;
            fs::create_directories(path.parent_path());
            ovelmere::testing::writeJpegFixture(path, 16, 12, nullptr);
            paths.push_back(path.string());
        }
        return paths;
    }

    // The same, and put in the catalogue as they are.
    static std::vector<std::string> cataloguedPhotos(const fs::path& drive, const std::vector<std::string>& names)
    {
        const std::vector<std::string> paths = writePhotos(drive, names);
        std::vector<coreapi::ImageMetadata> records;
        for (const std::string& path : paths) {
            coreapi::ImageMetadata record;
            record.filePath = path;
            record.fileName = fs::path(path).filename().string();
            record.fileExtension = "jpg";
            record.fileSize = int64_t(fs::file_size(path));
            records.push_back(std::move(record));
        }
        // The count returned has to equal the records sent, so a photo that the catalogue did not
        // take shows up here and not as a puzzling result later in the test.
        EXPECT_EQ(QCoro::waitFor(coreapi::ingestMetadata(records)), records.size());
        return paths;
    }

    // A saved scan of the one drive; `walked`: its photos are listed by a whole walk.
    ScanWorklistStore worklist(const fs::path& drive, const std::string& jobID, bool walked,
                               std::optional<QJsonValue> acceptedSelection = std::nullopt)
    {
        auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                                 {{.rootPath = drive.string(), .displayName = drive.filename().string()}},
                                                 jobID, std::move(acceptedSelection), {}, {});
        EXPECT_TRUE(created.value);
        if (walked) {
            EXPECT_FALSE(WholeMachineDiscovery::discoverWorklist(*created.value, nullptr, nullptr, {},
                                                                 WholeMachineWalkContext{.userName = "u"})
                             .failure);
        }
        return *created.value;
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    ScanWorklistCore m_core{};
    std::optional<coreapi::ScanWorklistBinding> m_binding{};
};

}  // namespace ovelmere::ingesttesting
