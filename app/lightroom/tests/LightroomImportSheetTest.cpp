#include "app/lightroom/LightroomImportSheet.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "app/infrastructure/queues/PollingWriterAdmission.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/widgets/TextScale.h"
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
    // Each summary line beside its symbol: the problem line first with its warning, and a divider
    // before the smart-collection group.
    sheet.layout()->activate();
    auto* warning = sheet.findChild<QLabel*>(QStringLiteral("exclamationmark.triangle"));
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->accessibleName(), "Warning");
    QWidget* summary = nullptr;
    for (QWidget* widget : sheet.findChildren<QWidget*>())
        if (widget->accessibleName() == "Summary")
            summary = widget;
    ASSERT_TRUE(summary);
    std::vector<std::pair<int, QString>> rows;  // top edge, what stands there
    for (QLabel* line : summary->findChildren<QLabel*>())
        if (line->accessibleName() == "Summary line")
            rows.emplace_back(line->mapTo(&sheet, QPoint()).y(), line->text());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows.front().second, QString::fromUtf8("1 record could not be written \u2014 see View \u25B8 Logging"));
    EXPECT_EQ(warning->mapTo(&sheet, QPoint()).y(), rows.front().first);
    QFrame* divider = nullptr;
    for (QFrame* frame : summary->findChildren<QFrame*>())
        if (frame->accessibleName() == "Divider")
            divider = frame;
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->frameShape(), QFrame::HLine);
    const int dividerTop = divider->mapTo(&sheet, QPoint()).y();
    EXPECT_GT(dividerTop, rows[4].first);
    EXPECT_LT(dividerTop, rows[5].first) << "the divider stands just before the smart collections";
    auto* smartSymbol = sheet.findChild<QLabel*>(QStringLiteral("line.3.horizontal.decrease.circle"));
    ASSERT_TRUE(smartSymbol);
    EXPECT_EQ(smartSymbol->mapTo(&sheet, QPoint()).y(), rows[5].first);
    auto* list = sheet.findChild<QScrollArea*>();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_LE(list->height(), 150);
    QCoreApplication::sendPostedEvents();  // the list lays out its new rows
    EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << "the long list shows where it is scrolled to";
    EXPECT_EQ(sheet.width(), 460);
    ASSERT_TRUE(done->isVisible());
    // A Done that arrives after the import became busy again (the button was drawn before) does nothing.
    coordinator.setPreparingPostImport(true);
    done->click();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(coordinator.phase().kind, LightroomImportPhaseKind::done);
    coordinator.setPreparingPostImport(false);
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(coordinator.phase().kind, LightroomImportPhaseKind::idle);
}

// Every text in its style: the title a headline; the step label and the count line beneath the bar
// in the secondary colour, the count in digits of one width so that it does not shift as it
// climbs; the outcome texts in the callout size, the smart-collection rows smaller and secondary.
TEST(LightroomImportSheet, SetsEachTextInItsStyle)
{
    testing::ensureApplication();
    PollingWriterAdmission writers;
    LightroomImportCoordinator coordinator(writers, [](LightroomImportRequest) {});
    coordinator.startImport({.catalog = "/c/Wedding 2019.lrcat"});
    coordinator.setTotal(200);
    coordinator.setPhase({LightroomImportPhaseKind::importingImages});
    coordinator.applyMergeCounts(50, 48, 2, 0, 0);
    LightroomImportSheet sheet(coordinator, nullptr);
    QLabel* count = labelNamed(sheet, "Count");
    ASSERT_TRUE(count);
    const QFontMetricsF digits(count->font());
    for (char digit = '1'; digit <= '9'; ++digit)
        EXPECT_DOUBLE_EQ(digits.horizontalAdvance(QLatin1Char(digit)), digits.horizontalAdvance(QLatin1Char('0')))
            << digit;
    EXPECT_EQ(count->parentWidget(), labelNamed(sheet, "Step")->parentWidget()) << "one progress block";
    EXPECT_EQ(count->parentWidget()->layout()->spacing(), 8);
    coordinator.finishSmartCollectionPass(
        {.imported = {"Best <b>of</b>"}, .skipped = {{.name = "Rule", .reason = "no rule"}}});
    QCoro::waitFor(coordinator.finishCompletedRun({}));

    const QColor primary = QApplication::palette().color(QPalette::WindowText);
    const QColor secondary = QApplication::palette().color(QPalette::PlaceholderText);
    ASSERT_NE(primary, secondary);
    struct Case { const char* label; TextStyle style; bool isSecondary; };
    const Case cases[] = {
        {"Title",             TextStyle::headline, false},
        {"Step",              TextStyle::callout,  true},
        {"Count",             TextStyle::caption,  true},
        {"Message",           TextStyle::callout,  false},  // the cancelled and failed texts
        {"Summary line",      TextStyle::callout,  false},
        {"Smart collection",  TextStyle::caption,  true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QLabel* label = labelNamed(sheet, c.label);
        ASSERT_TRUE(label);
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), scaledFontPointSize(c.style));
        EXPECT_EQ(label->palette().color(label->foregroundRole()), c.isSecondary ? secondary : primary);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "a name with a tag in it is shown as written";
    }
    // One row per smart collection, 3 points apart, the imported ones first.
    QStringList rows;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        if (label->accessibleName() == QStringLiteral("Smart collection"))
            rows << label->text();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("✓ Best <b>of</b>"), QStringLiteral("— Rule: no rule")}));
    EXPECT_EQ(labelNamed(sheet, "Smart collection")->parentWidget()->layout()->spacing(), 3);
}

}  // namespace
}  // namespace ovelmere
