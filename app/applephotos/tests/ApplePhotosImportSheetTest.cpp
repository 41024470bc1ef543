#include "app/applephotos/ApplePhotosImportSheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <qcoro/qcorosignal.h>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/infrastructure/testing/WaitUntil.h"

namespace ovelmere {
namespace {

// New-job admission that is never granted while `holder` lives: the run stays before the catalogue.
QCoro::Task<void> waitUntilDestroyed(QObject* holder)
{
    co_await qCoro(holder, &QObject::destroyed);
}

ApplePhotosImportSheet* shownSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<ApplePhotosImportSheet*>(widget); sheet && sheet->isVisible())
            return sheet;
    return nullptr;
}

class ApplePhotosImportSheetTest : public ::testing::Test {
protected:
    int m_argc = 0;
    QApplication m_app{m_argc, nullptr};
    ApplePhotosImportCoordinator m_coordinator{{}, {}};
};

TEST_F(ApplePhotosImportSheetTest, TitlesFollowThePhaseAndRolledBackRowsComeFirst)
{
    ApplePhotosImportSheet sheet(m_coordinator);
    m_coordinator.setPhase(ApplePhotosImportPhase::importingAssets);
    EXPECT_EQ(sheet.phaseText(), QStringLiteral("Cataloging photos and videos\u2026"));
    sheet.finish();  // ignored while busy
    EXPECT_EQ(m_coordinator.phase(), ApplePhotosImportPhase::importingAssets);

    m_coordinator.setAssetCounters(3, 2, 1, 2, 1, 1);
    m_coordinator.setRolledBackRecords(1);
    m_coordinator.setPhase(ApplePhotosImportPhase::done);
    EXPECT_EQ(sheet.titleText(), QStringLiteral("Import Finished with Problems"));
    const QStringList rows = sheet.resultRows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], QStringLiteral("1 record could not be written \u2014 see View \u25b8 Logging"));
    EXPECT_EQ(rows[1], QStringLiteral("2 added \u00b7 1 updated"));
    EXPECT_EQ(rows[2], QStringLiteral("2 on this computer \u00b7 1 in iCloud (placeholders)"));
    EXPECT_EQ(rows[3], QStringLiteral("1 videos"));
    EXPECT_TRUE(rows[4].startsWith(QStringLiteral("Thumbnails are reused from Apple Photos")));

    std::optional<uint32_t> handedExpected;
    QObject::connect(&m_coordinator, &ApplePhotosImportCoordinator::importedImagesReady,
                     [&handedExpected](std::vector<int64_t>, std::optional<uint32_t> expected) {
                         handedExpected = expected.value_or(99);
                     });
    sheet.finish();
    EXPECT_EQ(m_coordinator.phase(), ApplePhotosImportPhase::idle);
    EXPECT_EQ(handedExpected, 0u);  // inserted rows hand off, with the (empty) complete id set
}

TEST_F(ApplePhotosImportSheetTest, AStartDeferredBehindAnEditorSaveShowsTheSheetOnlyOnceItStarts)
{
    QObject admissionHolder;
    ApplePhotosImportCommands commands([] { return static_cast<QWidget*>(nullptr); },
                                       std::make_shared<CloudMaterializeTriggerRegistry>());
    commands.setNewJobAdmission([&admissionHolder](std::shared_ptr<AdmissionCancellationToken>) {
        return waitUntilDestroyed(&admissionHolder);
    });
    bool saving = true;
    commands.setOtherWritersBusy([&saving] { return saving; });

    commands.importLibrary("/nonexistent/Held.photoslibrary");
    EXPECT_EQ(commands.coordinator().phase(), ApplePhotosImportPhase::idle);
    EXPECT_EQ(shownSheet(), nullptr) << "nothing shows while the start waits";

    saving = false;
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return isBusy(commands.coordinator().phase()); }));
    ApplePhotosImportSheet* sheet = shownSheet();
    ASSERT_NE(sheet, nullptr) << "the admitted start brings its sheet";
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Importing \u201cHeld.photoslibrary\u201d\u2026"));
    delete sheet;
}

}  // namespace
}  // namespace ovelmere
