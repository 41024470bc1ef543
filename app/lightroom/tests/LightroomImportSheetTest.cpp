#include "app/lightroom/LightroomImportSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "app/infrastructure/queues/PollingWriterAdmission.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"

#include <qcoro/qcorotask.h>

namespace ovelmere {
namespace {

QLabel* labelNamed(QWidget& sheet, const char* name)
{
    for (QLabel* label : sheet.findChildren<QLabel*>())
        if (label->accessibleName() == QString::fromUtf8(name))
            return label;
    return nullptr;
}

// The sheet through a run: the estimated bar while the catalog is read, the counted bar and its
// count line while photos merge, both green; Escape does nothing while the import runs; the
// outcome with its smart collections in a scrolling list of at most 150 points; Done returns
// the coordinator to idle.
TEST(LightroomImportSheet, FollowsTheRunAndClosesOnlyWhenItHasEnded)
{
    testing::ensureApplication();
    PollingWriterAdmission writers;
    LightroomImportCoordinator coordinator(writers, [](LightroomImportRequest) {});
    coordinator.startImport({.catalog = "/c/Wedding 2019.lrcat"});
    LightroomImportSheet sheet(coordinator, nullptr);
    sheet.show();
    EXPECT_EQ(sheet.width(), 460);
    auto* bar = sheet.findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->accessibleName(), "Import progress");
    EXPECT_EQ(bar->palette().color(QPalette::Highlight), estimatedProgressTint());
    EXPECT_TRUE(bar->isVisible());
    QLabel* count = labelNamed(sheet, "Count");
    ASSERT_TRUE(count);
    EXPECT_FALSE(count->isVisible());  // no count while the catalog is read
    auto* done = sheet.findChild<QPushButton*>();
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->isVisible());

    coordinator.setTotal(200);
    coordinator.setPhase({LightroomImportPhaseKind::importingImages});
    coordinator.applyMergeCounts(50, 48, 2, 0, 0);
    EXPECT_EQ(count->text(), "50 of 200");
    EXPECT_TRUE(count->isVisible());
    EXPECT_NEAR(progressFraction(*bar), 0.25, 0.001);
    EXPECT_EQ(bar->palette().color(QPalette::Highlight), estimatedProgressTint());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());  // the import is still running

    coordinator.setRolledBackRecords(1);
    std::vector<SmartCollectionSkip> skipped;
    for (int i = 0; i < 40; ++i)
        skipped.push_back({.name = "Rule " + std::to_string(i), .reason = "a 0-star bound doesn't translate"});
    coordinator.finishSmartCollectionPass({.imported = {"Best"}, .skipped = skipped});
    QCoro::waitFor(coordinator.finishCompletedRun({}));
    EXPECT_EQ(labelNamed(sheet, "Title")->text(), "Import Finished with Problems");
    auto* list = sheet.findChild<QScrollArea*>();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_LE(list->height(), 150);
    EXPECT_EQ(sheet.width(), 460);
    ASSERT_TRUE(done->isVisible());
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(coordinator.phase().kind, LightroomImportPhaseKind::idle);
}

}  // namespace
}  // namespace ovelmere
