/*
 * Runs the folder copy, ZIP and resized exports against real files in a temporary folder and a
 * catalogue held in a vector. The fixture replaces the gates, the folder panel and the readers
 * with lambdas that record how they were called and answer from its members. Tests set those
 * members, run an action to its end, and then check the files on disk and the recorded calls. The
 * copy and ZIP services report their end by a signal, so tests wait for that as well as for the
 * action.
 */
#include "app/folders/actions/SourceFolderCopyActions.h"

#include <fstream>
#include <set>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/export/CopyService.h"
#include "app/export/ResizedCustomExportSheet.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ZipExportService.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

struct Read {
    std::string prefix;
    bool duplicateFilter = false;
};

class SourceFolderCopyFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ovelmere::testing::ensureApplication(); }

    // A catalogue whose folders hold the files written below `m_disk`; a photo lies under every
    // folder prefix its path starts with.
    SourceFolderCopyActions::Services services()
    {
        // The lambdas capture the fixture, so an action built from these services must not outlive
        // the test.
        return {.copy = m_copy,
                .zip = m_zip,
                .resized = m_resized,
                .preferences = m_preferences,
                .recorder = m_recorder,
                .gates = [this](std::vector<coreapi::ImageRecord> records) -> QCoro::Task<bool> {
                    // Overwritten by each call, not added up, so it tells how many records the
                    // latest gate call was given.
                    m_gated = records.size();
                    co_return m_gatesAllow;
                },
                .chooseFolder = [this](QWidget*, QString, QString, std::optional<fs::path>) -> std::optional<fs::path> {
                    // Counted before the cancel check, so a cancelled panel still counts as asked.
                    ++m_folderAsks;
                    if (m_folderChoiceCancelled)
                        return std::nullopt;
                    return m_disk.path() / "chosen";
                },
                .reader = [this](std::string prefix, std::string, bool filter) -> QCoro::Task<ScopeRead> {
                    m_reads.push_back({prefix, filter});
                    ScopeRead scope;
                    scope.records = filtered(prefix, filter);
                    // Both numbers match the records, so the actions see a scope that was read
                    // completely.
                    scope.expected = scope.read = static_cast<int64_t>(scope.records.size());
                    co_return scope;
                },
                .resizedScopes = {.page = [this](int64_t limit, int64_t offset, std::string folder, std::string,
                                                 bool filter) -> QCoro::Task<std::vector<coreapi::ImageRecord>> {
                                      std::vector<coreapi::ImageRecord> page;
                                      // The offset goes down once for each matching record, taken
                                      // or not. With offset 2 and limit 2 the first two records
                                      // see 2 and 1 and are passed over, the third and fourth are
                                      // taken, and the fifth finds the page full.
                                      for (const coreapi::ImageRecord& record : filtered(folder, filter))
                                          if (offset-- <= 0 && static_cast<int64_t>(page.size()) < limit)
                                              page.push_back(record);
                                      co_return page;
                                  },
                                  .count = [this](std::string folder, std::string, bool filter) -> QCoro::Task<int64_t> {
                                      co_return static_cast<int64_t>(filtered(folder, filter).size());
                                  }}};
    }

    // The photos beneath a folder; the duplicate filter keeps the first photo of each group.
    std::vector<coreapi::ImageRecord> filtered(const std::string& prefix, bool filter) const
    {
        std::vector<coreapi::ImageRecord> records;
        std::set<int64_t> groups;
        // Catalogue order decides which photo stands for its group: the first insert succeeds and
        // later ones fail. Photos without a group id pass in either case.
        for (const coreapi::ImageRecord& record : m_catalogue)
            if (record.filePath.starts_with(prefix) &&
                !(filter && record.duplicateGroupId && !groups.insert(*record.duplicateGroupId).second))
                records.push_back(record);
        return records;
    }

    // The returned reference points into m_catalogue and may dangle after the next writePhoto, so
    // changes to the record must be made before another photo is written.
    coreapi::ImageRecord& writePhoto(const std::string& relative)
    {
        const fs::path path = m_disk.path() / relative;
        fs::create_directories(path.parent_path());
        // The file holds its own relative path as text, so its size on disk equals the length
        // recorded below: 10 bytes for "Trip/a.jpg".
        std::ofstream(path) << relative;
        coreapi::ImageRecord record;
        record.id = static_cast<int64_t>(m_catalogue.size()) + 1;
        record.filePath = path.string();
        record.fileName = path.filename().string();
        record.fileSize = relative.size();
        m_catalogue.push_back(record);
        return m_catalogue.back();
    }

    // Names that start with a dot are left out of the count. The folder must exist, or the
    // iterator throws.
    static size_t filesBelow(const fs::path& folder)
    {
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            count += entry.is_regular_file() && !entry.path().filename().string().starts_with(".");
        return count;
    }

    ovelmere::testing::TempDir m_disk;
    // The order of these members matters. The preferences need their folder, and the recorder is
    // built from the notifier, the admission and the tracker, so each comes after what it uses and
    // is destroyed before it.
    ovelmere::testing::TempDir m_prefsFolder;
    platform::Preferences m_preferences{m_prefsFolder.path() / "preferences.json"};
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
    CopyService m_copy{{}};
    ZipExportService m_zip{nullptr};
    ResizedExportService m_resized{nullptr};
    std::vector<coreapi::ImageRecord> m_catalogue;
    std::vector<Read> m_reads;
    size_t m_gated = 0;
    // Setting this to false stops an export at the gates, which lets a test look at what was
    // handed over without anything being written.
    bool m_gatesAllow = true;
    int m_folderAsks = 0;
    bool m_folderChoiceCancelled = false;
};

}  // namespace

TEST(SourceFolderCopyActionsNames, PrefixesEndInASlashAndTheArchiveIsNamedAfterTheFolders)
{
    // "/b/" already ends in a slash and must not get a second one.
    EXPECT_EQ(SourceFolderCopyActions::folderPrefixes({"/a/Trip", "/b/"}), (std::vector<std::string>{"/a/Trip/", "/b/"}));
    EXPECT_EQ(SourceFolderCopyActions::suggestedArchiveName({"/a/Trip"}), QStringLiteral("Trip.zip"));
    // With several folders no single name fits, so the archive is named after their number.
    EXPECT_EQ(SourceFolderCopyActions::suggestedArchiveName({"/a", "/b", "/c", "/d"}), QStringLiteral("4 folders.zip"));
}

TEST_F(SourceFolderCopyFixture, NestedFoldersCopyEachPhotoOnceAndOnlyIncludingDuplicatesReadsWithoutTheFilter)
{
    // The second photo lies under both prefixes used below, so the two reads return three records
    // for two photos.
    writePhoto("Trip/a.jpg");
    writePhoto("Trip/Inner/b.jpg");
    SourceFolderCopyActions actions(services());
    const std::vector<std::string> folders = {(m_disk.path() / "Trip").string(), (m_disk.path() / "Trip/Inner").string()};
    struct Case {
        bool includingDuplicates;
        const char* folder;
    };
    for (const Case c : {Case{false, "plain"}, Case{true, "with-duplicates"}}) {
        SCOPED_TRACE(c.folder);
        // The reads of the previous case would otherwise be counted again in the size check below.
        m_reads.clear();
        const fs::path destination = m_disk.path() / c.folder;
        fs::create_directories(destination);
        bool finished = false;
        // Connected before the run starts so that the signal can't be missed. The handler refers
        // to a variable of this loop pass, which is why it is disconnected before the pass ends.
        const auto connection =
            QObject::connect(&m_copy, &CopyService::runFinished, [&](const CopyResult&) { finished = true; });
        QCoro::waitFor(actions.runFolderCopy(SourceFolderCopyActions::folderPrefixes(folders), destination,
                                             c.includingDuplicates, false));
        ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return finished; }, 10000));
        QObject::disconnect(connection);
        // Two and not three: the nested photo is merged before the gates see the records.
        EXPECT_EQ(m_gated, 2u);
        EXPECT_EQ(filesBelow(destination), 2u);
        // One read for each folder, and with the filter on no extra unfiltered read, since every
        // photo is readable.
        ASSERT_EQ(m_reads.size(), 2u);
        for (const Read& read : m_reads)
            EXPECT_EQ(read.duplicateFilter, !c.includingDuplicates) << read.prefix;
        EXPECT_FALSE(m_copy.state().isPreparing);
    }
}

TEST_F(SourceFolderCopyFixture, AnUnreadablePhotoBringsAReadableDuplicateOfTheSameFactsAlong)
{
    // Name, size and group are set alike for all three, so only the capture time can tell them
    // apart. The path is returned as a copy and stays valid when later photos make the vector
    // grow.
    const auto duplicate = [this](const std::string& relative, const char* captured) {
        coreapi::ImageRecord& record = writePhoto(relative);
        record.fileName = "a.jpg";
        record.fileSize = 100;
        record.duplicateGroupId = 7;
        record.captureDatetime = captured;
        return record.filePath;
    };
    // Written first, so it is the photo the duplicate filter keeps for the group.
    const fs::path gone = duplicate("Trip/a.jpg", "2024-05-01 10:00:00");
    duplicate("Trip/Copies/a.jpg", "2024-05-01 10:00:00");
    duplicate("Trip/Other/a.jpg", "2024-05-02 10:00:00");  // another moment: no stand-in
    // Only the file goes; its record stays in the catalogue, which makes the photo unreadable.
    fs::remove(gone);
    SourceFolderCopyActions actions(services());
    const fs::path destination = m_disk.path() / "out";
    fs::create_directories(destination);
    bool finished = false;
    QObject::connect(&m_copy, &CopyService::runFinished, [&](const CopyResult&) { finished = true; });
    QCoro::waitFor(actions.runFolderCopy({(m_disk.path() / "Trip/").string()}, destination, false, false));
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return finished; }, 10000));
    // The filtered read, then the same folder without the filter for the stand-in.
    ASSERT_EQ(m_reads.size(), 2u);
    EXPECT_TRUE(m_reads[0].duplicateFilter);
    EXPECT_FALSE(m_reads[1].duplicateFilter);
    EXPECT_EQ(m_gated, 2u);
    EXPECT_EQ(filesBelow(destination), 1u);
    EXPECT_TRUE(fs::exists(destination / "a.jpg"));

    // Readable again: the filtered read alone, and only the group's own photo is handed on.
    std::ofstream(gone) << "back";
    m_reads.clear();
    // Left at true from the first run, this would let the wait below pass at once.
    finished = false;
    const fs::path second = m_disk.path() / "out2";
    fs::create_directories(second);
    QCoro::waitFor(actions.runFolderCopy({(m_disk.path() / "Trip/").string()}, second, false, false));
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return finished; }, 10000));
    EXPECT_EQ(m_reads.size(), 1u);
    EXPECT_EQ(m_gated, 1u);

    // The ZIP and the resized copies hand the stand-in to the gates as well.
    fs::remove(gone);
    // A refusing gate keeps both exports from writing files, and the loop needs only what the
    // gates were given.
    m_gatesAllow = false;
    const std::string trip = (m_disk.path() / "Trip/").string();
    for (const bool resized : {false, true}) {
        SCOPED_TRACE(resized ? "resized" : "zip");
        m_reads.clear();
        // Cleared so that the 2 left by an earlier pass can't satisfy the check when the gates are
        // never asked.
        m_gated = 0;
        if (resized)
            QCoro::waitFor(actions.runFolderResizedExport({trip}, ResizedExportPreset::medium));
        else
            QCoro::waitFor(actions.runFolderZipExport({trip}, m_disk.path() / "Trip.zip"));
        EXPECT_EQ(m_gated, 2u);
        ASSERT_FALSE(m_reads.empty());
        EXPECT_FALSE(m_reads.back().duplicateFilter);
        EXPECT_FALSE(m_copy.state().isPreparing);
    }
}

TEST_F(SourceFolderCopyFixture, AGateThatSaysNoCopiesNothingAndClearsPreparing)
{
    writePhoto("Trip/a.jpg");
    m_gatesAllow = false;
    SourceFolderCopyActions actions(services());
    const fs::path destination = m_disk.path() / "out";
    fs::create_directories(destination);
    QCoro::waitFor(actions.runFolderCopy({(m_disk.path() / "Trip/").string()}, destination, false, false));
    // Shows that the gate was really asked, so the empty folder below results from its answer and
    // not from an empty scope.
    EXPECT_EQ(m_gated, 1u);
    EXPECT_FALSE(m_copy.isRunning());
    // The refusal comes after preparing began; a flag left set would make the service look busy
    // with no run to clear it.
    EXPECT_FALSE(m_copy.state().isPreparing);
    EXPECT_EQ(filesBelow(destination), 0u);
}

TEST_F(SourceFolderCopyFixture, CopyToZipReadsWithTheDuplicateFilterAndWritesTheArchive)
{
    writePhoto("Trip/a.jpg");
    writePhoto("Trip/b.jpg");
    SourceFolderCopyActions actions(services());
    const fs::path archive = m_disk.path() / "Trip.zip";
    bool finished = false;
    // Connected before the export starts, because the archive is finished only when the service
    // reports it and not when the coroutine returns.
    QObject::connect(&m_zip, &ZipExportService::runFinished, [&](const ZipResult&) { finished = true; });
    QCoro::waitFor(actions.runFolderZipExport({(m_disk.path() / "Trip/").string()}, archive));
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return finished; }, 10000));
    ASSERT_EQ(m_reads.size(), 1u);
    // The ZIP export has no option to include duplicates, so its read must carry the filter.
    EXPECT_TRUE(m_reads.front().duplicateFilter);
    EXPECT_TRUE(fs::is_regular_file(archive));
}

// Export on the custom sheet closes it before the folder is asked for, so the sheet cannot start
// a second export.
TEST_F(SourceFolderCopyFixture, TheCustomSheetClosesWhenItsExportIsPressed)
{
    writePhoto("Trip/a.jpg");
    m_preferences.setInteger("resizedCustomLongEdge", 2000);
    SourceFolderCopyActions actions(services());
    // The export stops at the panel, so nothing is written, yet the request itself is still
    // counted.
    m_folderChoiceCancelled = true;
    QCoro::waitFor(actions.copyResizedCustom({(m_disk.path() / "Trip").string()}));
    // Turns null when the sheet is deleted, which is how the last check sees that it is gone; a
    // raw pointer would dangle there.
    QPointer<ResizedCustomExportSheet> sheet;
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] {
        // The sheet isn't returned by the action, so it is looked for among the application's
        // top-level windows until a visible one turns up.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<ResizedCustomExportSheet*>(widget); shown && shown->isVisible())
                sheet = shown;
        return !sheet.isNull();
    }, 10000));
    QPushButton* exportButton = nullptr;
    // Found by its label, so this also checks that the sheet counted the one photo in scope.
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Export 1 photo"))
            exportButton = button;
    ASSERT_TRUE(exportButton && exportButton->isEnabled());
    exportButton->click();
    // Checked with no wait in between, so the folder must be asked for within the click itself.
    EXPECT_EQ(m_folderAsks, 1);
    // Deletion may come after the click returns, once events are processed, so this waits for it.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return sheet.isNull(); }, 10000)) << "the sheet is closed and gone";
}
