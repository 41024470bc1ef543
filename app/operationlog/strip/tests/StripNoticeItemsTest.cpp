/*
 * Feeds states to the strip's progress, summary and notice items and to the free functions that
 * word them, then checks texts, bar fractions, visibility and what the buttons report back.
 * Functions that need no widget are called directly; the items are mostly placed in one host that
 * owns them. Some items reckon with the real clock, so their tests stamp start times just before
 * use or allow a tolerance. One table-driven test runs the items through a change of text scale,
 * and another follows a dismissal through a preferences file to the next launch.
 */
#include <functional>
#include <initializer_list>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QDateTime>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/records/ImportInterruptionNotice.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/strip/BackupRestoreStatus.h"
#include "app/operationlog/strip/BuildProgressStatus.h"
#include "app/operationlog/strip/BuildSummaryStatus.h"
#include "app/operationlog/strip/CloudNoticeStatus.h"
#include "app/operationlog/strip/DownloadProgressStatus.h"
#include "app/operationlog/strip/FaceSearchProgressStatus.h"
#include "app/operationlog/strip/FileImportNoticeStatus.h"
#include "app/operationlog/strip/ImportInterruptionStatus.h"
#include "app/operationlog/strip/PhotosThumbnailBuildStatus.h"
#include "app/operationlog/strip/ScanProgressStatus.h"
#include "app/operationlog/strip/SearchIndexStripStatus.h"
#include "app/infrastructure/widgets/LineLimitedLabel.h"
#include "app/operationlog/strip/SemanticSearchStripStatus.h"
#include "app/operationlog/strip/SimilarStackFileTypeSplitStripStatus.h"
#include "app/operationlog/strip/SinglePhotoDownloadStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"
#include "app/operationlog/strip/SyncPendingStatus.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// The host's layout takes over the items a test places, so they live until the fixture is
// destroyed, after the test's own local variables.
class StripNoticeItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        // Expected texts group thousands with a comma and write 2.5 with a point, which depends on
        // this process-wide default.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_host = std::make_unique<QWidget>();
        new QHBoxLayout(m_host.get());
    }
    // Returns the item in its own type, so that a test can create, place and keep it in one
    // expression. No events are run here, so a test that needs finished geometry must run them
    // itself.
    template <typename Item>
    Item* place(Item* item)
    {
        m_host->layout()->addWidget(item);
        m_host->show();
        return item;
    }
    std::unique_ptr<QWidget> m_host;
};

TEST_F(StripNoticeItems, ScanProgressWordsItsCarryOnLineVerbAndTimeLeft)
{
    // card selects the wording for a card import, which says "Cataloging" and drops the carry-on
    // line even while a pass is in flight.
    struct Case {
        const char* name;
        FolderScanState scan;
        FileImportCarryOnState carryOn;
        bool card;
        const char* text;
    };
    // Counts are cut to the total, so 20 of 10 reads 10 of 10. The time left changes unit with its
    // size: 45 s is under a minute, 600 s / 60 gives 10 min, and 9000 s / 3600 gives 2.5 h.
    const Case cases[] = {
        {"card import: no carry-on line", {.processedFiles = 3, .totalFiles = 9}, {.passInFlight = true}, true,
         "Cataloging… 3 of 9"},
        {"carried on from an earlier opening", {.processedFiles = 20, .totalFiles = 10, .estimatedSecondsRemaining = 45},
         {.passInFlight = true, .passIsFromEarlierOpening = true}, false,
         "This File Import was not finished when Ovelmere was last closed. It is carrying on by itself.\nScanning… 10 of "
         "10 · under a minute left"},
        {"minutes", {.totalFiles = 0, .estimatedSecondsRemaining = 600}, {}, false, "Scanning… 0 of 0 · about 10 min left"},
        {"hours", {.processedFiles = 1, .totalFiles = 12345, .estimatedSecondsRemaining = 9000}, {.passInFlight = true},
         false, "File Import is carrying on by itself.\nScanning… 1 of 12,345 · about 2.5 h left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanProgressText(c.scan, c.carryOn, c.card), c.text);
    }
    int pauses = 0;
    auto* card = place(new ScanProgressStatus(1.1, true, [&] { ++pauses; }));
    // An item built for a card import has no pause button at all, so callers must test the pointer
    // before using it.
    EXPECT_EQ(card->pauseButton(), nullptr);
    auto* scan = place(new ScanProgressStatus(1.1, false, [&] { ++pauses; }));
    // 0 of 0 leaves this bar empty, unlike the thumbnail checking bar, which counts as full in the
    // same case.
    scan->setState({.processedFiles = 0, .totalFiles = 0}, {});
    EXPECT_DOUBLE_EQ(progressFraction(*scan->bar()), 0.0);
    ASSERT_NE(scan->pauseButton(), nullptr);
    EXPECT_EQ(scan->pauseButton()->accessibleName(), "Pause cataloging");
    scan->pauseButton()->click();
    EXPECT_EQ(pauses, 1);

    // A card import's cataloguing step, then its end, on the strip made for scans.
    scan->setCardImportCataloging(true);
    // The scan item takes on the card wording without being rebuilt. The counts are the same
    // before and after, so the differences below come from the flag alone.
    scan->setState({.processedFiles = 1, .totalFiles = 4}, {});
    EXPECT_TRUE(scan->text()->text().contains(QStringLiteral("Cataloging")));
    EXPECT_EQ(scan->accessibleName(), "Cataloging");
    // isVisibleTo() asks whether the button itself is hidden, whatever the host shows. The button
    // comes back once the flag is cleared.
    EXPECT_FALSE(scan->pauseButton()->isVisibleTo(scan));
    scan->setCardImportCataloging(false);
    scan->setState({.processedFiles = 1, .totalFiles = 4}, {});
    EXPECT_TRUE(scan->text()->text().contains(QStringLiteral("Scanning")));
    EXPECT_TRUE(scan->pauseButton()->isVisibleTo(scan));
}

TEST_F(StripNoticeItems, FaceSearchStopsOnceAndOnlyWhileItCan)
{
    int stops = 0;
    auto* item = place(new FaceSearchProgressStatus(1.1, [&] { ++stops; }));
    // One of one compared fills 0.9 of the bar, not the whole, and the noun stays singular.
    item->setState({.isSearching = true, .phase = FaceSearchPhase::comparing, .comparedReferenceFaces = 1,
                    .totalReferenceFaces = 1});
    EXPECT_EQ(item->text()->text(), "Face search: compared 1 of 1 reference face…");
    EXPECT_NEAR(progressFraction(*item->bar()), 0.9, 0.001);
    item->stopButton()->click();
    // click() also works on a hidden button, so hiding it would not by itself keep this second
    // press from counting.
    item->stopButton()->click();
    EXPECT_EQ(stops, 1);
    // The text changes with the press itself; no new state has arrived yet.
    EXPECT_EQ(item->text()->text(), "Face search: stopping…");
    EXPECT_FALSE(item->stopButton()->isVisibleTo(item));
    item->setState({.isSearching = true, .phase = FaceSearchPhase::finishing});
    EXPECT_FALSE(item->stopButton()->isVisibleTo(item));
}

TEST_F(StripNoticeItems, ThumbnailCacheItemsNameOnlyTheCountsThatOccurred)
{
    EXPECT_EQ(thumbnailCacheBuildText({.totalFiles = 10, .completedFiles = 10, .builtCount = 10}),
              "Building thumbnails… 10 of 10");
    // No failed count is passed in; the text works out the 2 from the other counts.
    EXPECT_EQ(thumbnailCacheBuildText({.totalFiles = 10, .completedFiles = 7, .builtCount = 5, .noAccessSkipped = 3}),
              "Building thumbnails… 7 of 10 · 3 no access · 2 failed");
    // A cancelled build names what was built and leaves out the 3 failures.
    EXPECT_EQ(thumbnailCacheSummaryText({.built = 4, .failed = 3, .cancelled = true}), "Cancelled — built 4 so far");
    // A zero is named here: with 2 failed downloads the text still says that 0 arrived.
    EXPECT_EQ(thumbnailCacheSummaryText({.built = 1200, .cloud = 2, .downloadFailed = 2}),
              "Downloaded 0 · 2 download failed · Built 1,200 · 2 online-only");
    int dismissed = 0;
    auto* summary = place(new BuildSummaryStatus(1.1, {.cancelled = true}, [&] { ++dismissed; }));
    // The symbol label carries its symbol's name as object name, which lets a test see which one
    // was chosen.
    EXPECT_EQ(summary->symbol()->objectName(), "exclamationmark.circle");
    summary->dismissButton()->click();
    EXPECT_EQ(dismissed, 1);

    // A byte total of -1 leaves the whole byte part out, even with bytes done.
    EXPECT_EQ(downloadProgressText({.processedCount = 2, .totalCount = 5, .bytesDone = 1, .bytesTotal = -1}),
              "Downloading… 2 of 5");
    // Units are decimal: 12,300,000 bytes read as 12.3 MB. The comparison covers just the start,
    // so what the text adds after it is not fixed here.
    EXPECT_TRUE(downloadProgressText({.processedCount = 2, .totalCount = 5, .bytesDone = 1000000, .bytesTotal = 12300000})
                    .starts_with("Downloading… 2 of 5  (1 MB of 12.3 MB)"));
    auto* notice = place(new CloudNoticeStatus(1.1, {}, {}));
    notice->setCount(1);
    EXPECT_EQ(notice->text()->text(), "1 photos are online-only — build to include them.");
}

// Three Preferences objects on one file play three launches: the first stores the pending import,
// the second shows and dismisses it, the third looks at what is left.
TEST_F(StripNoticeItems, DismissingAnInterruptedImportForgetsItAcrossARelaunch)
{
    ovelmere::testing::TempDir folder;
    const auto file = folder / "preferences.json";
    {
        // The enclosing block ends the first launch: its preferences are written out and destroyed
        // before the file is opened again.
        platform::Preferences preferences(file);
        ImportInterruptionNotice notice(preferences);
        notice.setPending(ImportInterruptionPending{.runId = 4, .kindToken = "lightroom_import_v2"});
        notice.savePending();
        ASSERT_TRUE(preferences.synchronize().ok());
    }
    platform::Preferences preferences(file);
    ImportInterruptionNotice notice(preferences);
    ASSERT_TRUE(notice.pending().has_value());
    int imports = 0;
    // The third argument, true here, leaves the import button disabled. click() does nothing on a
    // disabled button, so imports stays 0.
    auto* item = place(new ImportInterruptionStatus(1.1, notice, true, [&] { ++imports; }));
    EXPECT_EQ(item->message()->text(),
              "Your last Lightroom import didn’t finish — re-importing the same catalog is safe and picks up where it "
              "left off.");
    EXPECT_FALSE(item->importButton()->isEnabled());
    item->importButton()->click();
    EXPECT_EQ(imports, 0);
    // The item works on the notice it was given, so the dismissal shows in the test's own object.
    item->dismissButton()->click();
    EXPECT_FALSE(notice.pending().has_value());
    // Without this write the third object could read the file as it was before the dismissal.
    ASSERT_TRUE(preferences.synchronize().ok());
    platform::Preferences relaunched(file);
    EXPECT_FALSE(relaunched.hasStoredValue(ImportInterruptionNotice::kPreferenceKey));
    // The 30 characters compared are the part that varies with the kind of import, up to and
    // including the space after "import".
    EXPECT_EQ(importInterruptionMessage(ImportInterruptionPending{.kindToken = "apple_import"}).substr(0, 30),
              "Your last Apple Photos import ");
}

// An action that lasts as long as the test wants: it counts the call at once, since a QCoro task
// runs up to its first wait when called, then stays suspended until gate is triggered. gate must
// therefore outlive the wait. The waiting item is taken by value, so the suspended task does not
// refer to the caller's copy.
QCoro::Task<void> heldAction(QAction* gate, int* calls, FileImportWaitingItem)
{
    ++*calls;
    co_await qCoro(gate, &QAction::triggered);
}

TEST_F(StripNoticeItems, AFileImportItemRunsOneActionAtATime)
{
    QAction gate;
    int tries = 0;
    int forgets = 0;
    // The first callback serves Try Again and the second Forget; the last is left empty, as this
    // test does not press Dismiss.
    auto* item = place(new FileImportNoticeStatus(
        1.1, [&](FileImportWaitingItem waiting) { return heldAction(&gate, &tries, std::move(waiting)); },
        [&](FileImportWaitingItem waiting) { return heldAction(&gate, &forgets, std::move(waiting)); }, {}));
    // Two waiting items of one run are told apart by itemID, so "a" here and "b" below count as
    // different items.
    const FileImportWaitingItem first{.runID = 7, .itemID = "a", .canForget = true, .canTryAgain = true};
    item->setNotice("Waiting for the card.", first);
    item->forgetButton()->click();
    item->forgetButton()->click();
    EXPECT_EQ(forgets, 1) << "a second press while the action runs is ignored";
    EXPECT_FALSE(item->tryAgainButton()->isEnabled()) << "the same item's other action waits too";

    // The first item's Forget is still suspended at this point; the mark for a running action
    // belongs to a waiting item, not to the whole strip.
    const FileImportWaitingItem second{.runID = 7, .itemID = "b", .canForget = true, .canTryAgain = true};
    item->setNotice("Waiting for the folder.", second);
    EXPECT_TRUE(item->tryAgainButton()->isEnabled()) << "another item's buttons are free";
    item->tryAgainButton()->click();
    EXPECT_EQ(tries, 1);
    gate.trigger();  // both actions end; the newer key is cleared by its own end
    // Lets the resumed actions run to their end before the button is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(item->tryAgainButton()->isEnabled());

    // canForget is left at its default and the Forget button is hidden, while a check in progress
    // merely disables Try Again.
    item->setNotice("Checking.", FileImportWaitingItem{.runID = 8, .itemID = "c", .canTryAgain = true,
                                                       .isChecking = true});
    EXPECT_FALSE(item->tryAgainButton()->isEnabled()) << "disabled while the item is checked";
    EXPECT_FALSE(item->forgetButton()->isVisibleTo(item));
    // With no waiting item behind the notice there is nothing to try again, and Dismiss remains.
    item->setNotice("Done.", std::nullopt);
    EXPECT_FALSE(item->tryAgainButton()->isVisibleTo(item));
    EXPECT_TRUE(item->dismissButton()->isVisibleTo(item));
}

TEST_F(StripNoticeItems, AFileImportNoticeShowsItsPathAsWritten)
{
    auto* item = place(new FileImportNoticeStatus(1.1, {}, {}, {}));
    // QLabel guesses the format by default and could take the tag in this path for markup, drawing
    // "Trip" in bold and losing the tag from the path.
    const std::string message = "File Import will make the thumbnails for /p/<b>Trip</b>/a.jpg when it can.";
    item->setNotice(message, FileImportWaitingItem{.runID = 1, .itemID = "a", .canForget = true, .canTryAgain = true});
    EXPECT_EQ(item->message()->text().toStdString(), message);
    EXPECT_EQ(item->message()->textFormat(), Qt::PlainText) << "a tag in a path is not drawn as markup";
}

// What an item scales by the UI text scale: texts, spacings by their base and bars by their base width.
struct ScaledParts {
    // Labels and buttons are listed together because they are compared alike, by font size.
    std::vector<QWidget*> texts;
    // The second of a pair is the unscaled base; the loop scales it, so the table holds the values
    // for scale 1.
    std::vector<std::pair<QLayout*, int>> spacings{};
    std::vector<std::pair<QWidget*, int>> bars{};
    // One style serves for the whole item; the not-indexed note sets body instead.
    TextStyle style = TextStyle::callout;
};

// make builds and places the item at scale 1. parts runs after the change to 1.5, so it may name
// widgets that did not exist when make ran.
struct TextScaleCase {
    const char* name;
    std::function<QWidget*()> make;
    // Read once the scale changed; may first bring a state that makes new parts.
    std::function<ScaledParts(QWidget*)> parts;
};

// Lets a table row work with the concrete item type while the table stores plain QWidget pointers.
// The cast back holds because make returned that same Item, which the shared template argument
// ensures.
template <typename Item>
TextScaleCase textScaleCase(const char* name, std::function<Item*()> make, std::function<ScaledParts(Item&)> parts)
{
    return {name, std::move(make),
            [parts = std::move(parts)](QWidget* item) { return parts(*static_cast<Item*>(item)); }};
}

TEST_F(StripNoticeItems, ItemsFollowALaterTextSize)
{
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    ImportInterruptionNotice interruption(preferences);
    // Called when the state is set and not earlier, so that the preparation starts now and the
    // item sees almost no time elapsed.
    const auto preparing = [] {
        const int64_t now = QDateTime::currentMSecsSinceEpoch();
        return FolderSyncSweepState{
            .syncPreparation = FolderSyncPreparation{.checked = 1, .total = 4, .currentStartedAtMs = now}};
    };
    // Rows that set a state in make have those parts before the scale changes and test that
    // existing parts are resized; rows that set it in parts test that parts made later use the
    // remembered scale. Spacing bases are 12 for progress rows and 8 for notices and summaries,
    // with 3 inside a thumbnail row.
    const TextScaleCase cases[] = {
        textScaleCase<FileImportNoticeStatus>(
            "File Import notice", [&] { return place(new FileImportNoticeStatus(1, {}, {}, {})); },
            [](FileImportNoticeStatus& item) {
                return ScaledParts{{item.message(), item.tryAgainButton(), item.forgetButton(), item.dismissButton()},
                                   {{item.layout(), 8}}};
            }),
        textScaleCase<PhotosThumbnailBuildStatus>(
            "thumbnail build",
            [&] {
                auto* item = place(new PhotosThumbnailBuildStatus(1, {}));
                item->setState({.isBuilding = true, .completed = 1, .recordsTotal = 4, .built = 1, .total = 4});
                return item;
            },
            [](PhotosThumbnailBuildStatus& item) {
                // The rows are fetched after the change, so it does not matter whether the item
                // resizes them or makes new ones.
                return ScaledParts{{item.rowTexts()[0], item.rowTexts()[1], item.pauseButton()},
                                   {{item.layout(), 12}, {item.rowWidgets()[0]->layout(), 3}},
                                   {{item.rowBars()[0], 180}, {item.rowBars()[1], 120}}};
            }),
        textScaleCase<PhotosThumbnailBuildStatus>(
            "thumbnail build, a row made after",
            [&] { return place(new PhotosThumbnailBuildStatus(1, {})); },
            [](PhotosThumbnailBuildStatus& item) {
                // A preparing state makes a single row, so row 1 must not be read here as it is in
                // the case above.
                item.setState({.isPreparingRecords = true, .preparationCompleted = 1, .preparationTotal = 4});
                return ScaledParts{{item.rowTexts()[0]}, {{item.rowWidgets()[0]->layout(), 3}},
                                   {{item.rowBars()[0], 180}}};
            }),
        textScaleCase<ScanProgressStatus>(
            "scan", [&] { return place(new ScanProgressStatus(1, false, {})); },
            [](ScanProgressStatus& item) {
                return ScaledParts{{item.text(), item.pauseButton()}, {{item.layout(), 12}}, {{item.bar(), 180}}};
            }),
        textScaleCase<FaceSearchProgressStatus>(
            "face search", [&] { return place(new FaceSearchProgressStatus(1, {})); },
            [](FaceSearchProgressStatus& item) {
                // This item's spaced row sits in a container of its own, so the layout is found
                // from the bar's parent and not from the item.
                return ScaledParts{{item.text(), item.stopButton()},
                                   {{item.bar()->parentWidget()->layout(), 12}},
                                   {{item.bar(), 180}}};
            }),
        textScaleCase<BuildProgressStatus>(
            "thumbnail cache build", [&] { return place(new BuildProgressStatus(1, {})); },
            [](BuildProgressStatus& item) {
                return ScaledParts{{item.text(), item.cancelButton()}, {{item.layout(), 12}}, {{item.bar(), 180}}};
            }),
        textScaleCase<DownloadProgressStatus>(
            "download", [&] { return place(new DownloadProgressStatus(1, {})); },
            [](DownloadProgressStatus& item) {
                return ScaledParts{{item.text(), item.cancelButton()}, {{item.layout(), 12}}, {{item.bar(), 180}}};
            }),
        textScaleCase<SinglePhotoDownloadStatus>(
            "photo downloads", [&] { return place(new SinglePhotoDownloadStatus(1, {})); },
            [](SinglePhotoDownloadStatus& item) {
                return ScaledParts{{item.text(), item.cancelButton()}, {{item.layout(), 12}}, {{item.bar(), 180}}};
            }),
        textScaleCase<BuildSummaryStatus>(
            "thumbnail build summary", [&] { return place(new BuildSummaryStatus(1, {}, {})); },
            [](BuildSummaryStatus& item) {
                return ScaledParts{{item.text(), item.dismissButton()}, {{item.layout(), 8}}};
            }),
        textScaleCase<CloudNoticeStatus>(
            "online-only notice", [&] { return place(new CloudNoticeStatus(1, {}, {})); },
            [](CloudNoticeStatus& item) {
                return ScaledParts{{item.text(), item.buildButton(), item.dismissButton()}, {{item.layout(), 8}}};
            }),
        textScaleCase<ImportInterruptionStatus>(
            "unfinished import", [&] { return place(new ImportInterruptionStatus(1, interruption, false, {})); },
            [](ImportInterruptionStatus& item) {
                return ScaledParts{{item.message(), item.importButton(), item.dismissButton()}, {{item.layout(), 8}}};
            }),
        textScaleCase<SyncPendingStatus>(
            "Folder Sync, preparing after", [&] { return place(new SyncPendingStatus(1, {})); },
            [&](SyncPendingStatus& item) {
                // Preparing matters for the spacing: the same layout has a base of 8 while changed
                // folders wait and 12 while a sync is prepared.
                item.setState(preparing(), false);
                return ScaledParts{{item.symbol(), item.text(), item.syncAllButton()}, {{item.layout(), 12}},
                                   {{item.bar(), 180}}};
            }),
        textScaleCase<SearchIndexStripStatus>(
            "search index, its estimate made after", [&] { return place(new SearchIndexStripStatus(1, {})); },
            [](SearchIndexStripStatus& item) {
                // The finding phase makes the estimated bar; the indexing phase has none, and
                // estimatedBar() is then null. The counted bar is hidden now but must be resized
                // too, as a later phase shows it.
                item.setState({.isBuilding = true, .phase = SearchIndexPhase::finding});
                return ScaledParts{{item.text(), item.pauseButton()}, {{item.layout(), 12}},
                                   {{item.bar(), 180}, {item.estimatedBar()->bar(), 180}}};
            }),
        textScaleCase<SearchIndexFailureStatus>(
            "search index failure", [&] { return place(new SearchIndexFailureStatus(1, "Failed.", {})); },
            [](SearchIndexFailureStatus& item) {
                return ScaledParts{{item.text(), item.dismissButton()}, {{item.layout(), 8}}};
            }),
        textScaleCase<SemanticIndexNote>(
            "not-indexed note", [&] { return place(new SemanticIndexNote(1)); },
            [](SemanticIndexNote& item) { return ScaledParts{{&item}, {}, {}, TextStyle::body}; }),
        textScaleCase<SemanticSearchStripStatus>(
            "search", [&] { return place(new SemanticSearchStripStatus(1, {})); },
            [](SemanticSearchStripStatus& item) {
                return ScaledParts{{item.text(), item.stopButton()}, {{item.layout(), 12}}, {{item.bar(), 180}}};
            }),
        textScaleCase<SemanticSearchOutcomeStatus>(
            "search message", [&] { return place(new SemanticSearchOutcomeStatus(1, SemanticSearchTab::gallery, {})); },
            [](SemanticSearchOutcomeStatus& item) {
                return ScaledParts{{item.message(), item.dismissButton()}, {{item.layout(), 8}}};
            }),
        textScaleCase<SimilarStackFileTypeSplitStripStatus>(
            "stack split", [&] { return place(new SimilarStackFileTypeSplitStripStatus(1)); },
            [](SimilarStackFileTypeSplitStripStatus& item) {
                return ScaledParts{{item.text()}, {{item.layout(), 12}}, {{item.bar(), 180}}};
            }),
        textScaleCase<BackupRestoreStatus>(
            "backup",
            [&] {
                auto* item = place(new BackupRestoreStatus(1, {}));
                // A known fraction makes the item use its own title and bar; the two backup rows
                // below leave it out and so get the estimate instead.
                item->setState({.isBackingUp = true, .progressFraction = 0.5, .busyEpoch = 1});
                return item;
            },
            [](BackupRestoreStatus& item) {
                return ScaledParts{{item.title(), item.cancelButton()}, {{item.layout(), 12}}, {{item.bar(), 180}}};
            }),
        textScaleCase<BackupRestoreStatus>(
            "backup, its estimate",
            [&] {
                auto* item = place(new BackupRestoreStatus(1, {}));
                item->setState({.isBackingUp = true, .busyEpoch = 1});
                return item;
            },
            [](BackupRestoreStatus& item) {
                // The estimate is a widget with its own layout, label and bar, none of which the
                // row above covers.
                return ScaledParts{{item.estimate()->labelView()}, {{item.estimate()->layout(), 12}},
                                   {{item.estimate()->bar(), 180}}};
            }),
        textScaleCase<BackupRestoreStatus>(
            "backup, the estimate of a later step", [&] { return place(new BackupRestoreStatus(1, {})); },
            [](BackupRestoreStatus& item) {
                // The estimate is first made here, after the change, and must start at 1.5.
                item.setState({.isBackingUp = true, .busyEpoch = 2});
                return ScaledParts{{item.estimate()->labelView()}, {{item.estimate()->layout(), 12}},
                                   {{item.estimate()->bar(), 180}}};
            }),
    };
    for (const TextScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* item = c.make();
        // The window hands a new text size to every view under it that has this method.
        if (!QMetaObject::invokeMethod(item, "setTextScale", Qt::DirectConnection, Q_ARG(double, 1.5))) {
            // invokeMethod() returns false when it finds no such invokable method. That is
            // reported without ending the test, so the remaining rows are still checked.
            ADD_FAILURE() << "no invokable setTextScale(double)";
            continue;
        }
        const ScaledParts parts = c.parts(item);
        for (const QWidget* text : parts.texts)
            EXPECT_EQ(text->font().pointSizeF(), scaledFont(parts.style, 1.5).pointSizeF())
                << text->metaObject()->className() << " " << text->accessibleName().toStdString();
        for (const auto& [layout, base] : parts.spacings)
            EXPECT_EQ(layout->spacing(), scaled(base, 1.5)) << "spaced " << base;
        // Compares the limit and not width(), which may depend on the layout having run; this loop
        // processes no events.
        for (const auto& [bar, base] : parts.bars)
            EXPECT_EQ(bar->maximumWidth(), scaled(base, 1.5)) << "a bar " << base << " wide";
    }

    // A pause button pads its label by the scale.
    auto* scan = place(new ScanProgressStatus(1, false, {}));
    ASSERT_TRUE(QMetaObject::invokeMethod(scan, "setTextScale", Qt::DirectConnection, Q_ARG(double, 1.5)));
    const StripPauseButton* pause = scan->pauseButton();
    // What the button's height exceeds its text by is the padding above and below: twice the
    // scaled base of 5.
    EXPECT_EQ(pause->sizeHint().height() - pause->fontMetrics().size(Qt::TextSingleLine, pause->text()).height(),
              2 * scaled(5, 1.5));
}

TEST_F(StripNoticeItems, FolderSyncPreparationCreepsAndChangesAreSummed)
{
    // The moment is a parameter of syncPreparationView(), so elapsed time is made by adding to
    // this arbitrary start and the test does not wait.
    const int64_t start = 1'000'000;
    // A total of 0 is shown as 1, so the text does not read 0 of 0.
    EXPECT_EQ(syncPreparationView({.checked = 0, .total = 0, .currentStartedAtMs = start}, start).text,
              "Checking folders before syncing: 0 of 1");
    // The folder being checked counts for part of a folder, which stands at 0.9 after 20 s: (1 +
    // 0.9) / 4 = 0.475. By then the text also says how long it has been running.
    const auto late = syncPreparationView({.checked = 1, .total = 4, .currentStartedAtMs = start}, start + 20'000);
    EXPECT_EQ(late.text, "Checking folders before syncing: 1 of 4 Still working (0:20)");
    EXPECT_NEAR(late.fraction, (1 + 0.9) / 4, 1e-9);
    // 3,600 s is a full hour, and the elapsed time gains an hours place.
    EXPECT_TRUE(syncPreparationView({.checked = 1, .total = 4, .currentStartedAtMs = start}, start + 3'600'000)
                    .text.ends_with("(1:00:00)"));
    // With 4 of 4 checked no part of a further folder is added: (4 + 0.9) / 4 would be 1.225, past
    // the end of the bar.
    EXPECT_DOUBLE_EQ(syncPreparationView({.checked = 4, .total = 4, .currentStartedAtMs = start}, start + 90'000).fraction,
                     1.0);
    // The first number of a pair is shown with a plus and the second with a minus; a sum of 0 is
    // left out.
    EXPECT_EQ(folderChangesText({.changedDirCounts = {{"/a", {12, 0}}}}), "Folder changes in 1 folder (+12)");
    // Sums run over the folders: 1000 + 500 + 0 = 1,500 and 2 + 0 + 0 = 2. "/c" has no counts but
    // still makes the folder number 3.
    EXPECT_EQ(folderChangesText({.changedDirCounts = {{"/a", {1000, 2}}, {"/b", {500, 0}}, {"/c", {0, 0}}}}),
              "Folder changes in 3 folders (+1,500 \u22122)");
    EXPECT_EQ(folderChangesText({}), std::nullopt);
    int syncs = 0;
    auto* item = place(new SyncPendingStatus(1.1, [&] { ++syncs; }));
    item->setState({.changedDirCounts = {{"/a", {1, 0}}}}, true);
    EXPECT_TRUE(item->isVisible());
    EXPECT_FALSE(item->syncAllButton()->isEnabled()) << "disabled while a scan runs";
    EXPECT_EQ(item->layout()->spacing(), scaled(8, 1.1));
    // A preparation takes the place of the changed folders, and the same layout is respaced for
    // it.
    item->setState({.syncPreparation = FolderSyncPreparation{.checked = 1, .total = 4,
                                                             .currentStartedAtMs = QDateTime::currentMSecsSinceEpoch()}},
                   false);
    EXPECT_TRUE(item->bar()->isVisibleTo(item));
    EXPECT_EQ(item->layout()->spacing(), scaled(12, 1.1)) << "the progress row is spaced 12";
    // With nothing prepared and nothing changed the item hides itself, though the row has not
    // asked for it.
    item->setState({}, false);
    EXPECT_FALSE(item->isVisible());
    EXPECT_EQ(item->symbol()->font().pointSizeF(), scaledFont(TextStyle::callout, 1.1).pointSizeF());

    // Hidden by its row for another strip, a new change does not bring it back beside that one.
    item->setState({.changedDirCounts = {{"/a", {1, 0}}}}, false);
    ASSERT_TRUE(item->isVisible());
    // From here the row's choice is no. The item keeps that apart from having content, and showing
    // needs both, so the change below is recorded but does not show.
    item->setVisible(false);
    item->setState({.changedDirCounts = {{"/a", {2, 0}}}}, false);
    EXPECT_FALSE(item->isVisible());
    // No new state is set here: the content recorded while hidden is enough.
    item->setVisible(true);
    EXPECT_TRUE(item->isVisible()) << "the row's choice again";
}

TEST_F(StripNoticeItems, SymbolsAreSpokenAsWordsNotSymbolNames)
{
    auto* sync = place(new SyncPendingStatus(1.1, [] {}));
    sync->setState({.changedDirCounts = {{"/a", {1, 0}}}}, false);
    auto* outcome = place(new SemanticSearchOutcomeStatus(1.1, SemanticSearchTab::gallery, {}));
    // The leading true turns the symbol into a warning; the per-tab test passes false and gets
    // "info.circle".
    outcome->setState({.galleryOutcome = SemanticSearchOutcome{true, "The search could not run."}});
    // Made without an item around it, to show that the helper itself supplies the spoken name.
    auto* single = place(makeSymbolLabel(QStringLiteral("arrow.triangle.2.circlepath"), nullptr));
    EXPECT_EQ(single->accessibleName(), "Folder changes");
    EXPECT_EQ(outcome->symbol()->accessibleName(), "Warning");
    // findChildren() searches below direct children too, so a symbol label nested in a row is
    // found as well.
    for (QWidget* item : {static_cast<QWidget*>(sync), static_cast<QWidget*>(outcome)}) {
        for (const QLabel* label : item->findChildren<QLabel*>()) {
            if (!label->objectName().contains(u'.'))  // symbol labels carry their symbol's name
                continue;
            SCOPED_TRACE(label->objectName().toStdString());
            EXPECT_FALSE(label->accessibleName().isEmpty());
            EXPECT_NE(label->accessibleName(), label->objectName());
        }
    }
}

TEST_F(StripNoticeItems, SemanticSearchStopAndOutcomesPerTab)
{
    int stops = 0;
    auto* item = place(new SemanticSearchStripStatus(1.1, [&] { ++stops; }));
    // Loading gives no counts, so the bar is moved by a timeline instead.
    item->setState({.isSearching = true, .phase = SemanticSearchPhase::loadingModel});
    EXPECT_TRUE(item->isTimelineRunning());
    item->setState({.isSearching = true, .phase = SemanticSearchPhase::reading, .doneCount = 1500, .totalCount = 3000});
    EXPECT_FALSE(item->isTimelineRunning()) << "reading follows the counts";
    EXPECT_EQ(item->text()->text(), "Searching… 1,500 of 3,000");
    // Half the photos read gives 0.55 and not 0.5, so the bar is not the bare ratio of the counts.
    EXPECT_NEAR(progressFraction(*item->bar()), 0.55, 0.001);
    item->stopButton()->click();
    EXPECT_EQ(stops, 1);
    // Here the stop request arrives as part of the state, which hides the button and replaces the
    // count.
    item->setState({.isSearching = true, .phase = SemanticSearchPhase::reading, .stopRequested = true});
    EXPECT_FALSE(item->stopButton()->isVisibleTo(item));
    EXPECT_EQ(item->text()->text(), "Stopping the search…");

    std::vector<SemanticSearchTab> dismissed;
    auto* gallery = place(new SemanticSearchOutcomeStatus(1.1, SemanticSearchTab::gallery,
                                                          [&](SemanticSearchTab tab) { dismissed.push_back(tab); }));
    auto* browse = place(new SemanticSearchOutcomeStatus(1.1, SemanticSearchTab::browse, {}));
    // Both items get the same state and pick out the outcome of their own tab; no browse outcome
    // is set, so that item hides.
    const SemanticSearchRunnerState runner{.galleryOutcome = SemanticSearchOutcome{false, "12 photos found."}};
    gallery->setState(runner);
    browse->setState(runner);
    EXPECT_TRUE(gallery->isVisible());
    EXPECT_FALSE(browse->isVisible());
    EXPECT_EQ(gallery->symbol()->objectName(), "info.circle");
    // The callback names the tab, so one handler can serve both items.
    gallery->dismissButton()->click();
    EXPECT_EQ(dismissed, std::vector<SemanticSearchTab>{SemanticSearchTab::gallery});
}

TEST_F(StripNoticeItems, BackupEstimateRestartsWithEachRunOrStepAndOnlyABackupCancels)
{
    int cancels = 0;
    auto* item = place(new BackupRestoreStatus(1.1, [&] { ++cancels; }));
    // No fraction is given, so the item shows an estimate in place of a measured bar.
    item->setState({.isBackingUp = true, .busyEpoch = 1, .hasCancellation = true});
    ASSERT_NE(item->estimate(), nullptr);
    EXPECT_EQ(item->estimate()->labelText(), "Backing up… (estimated)");
    const QLabel* label = item->estimate()->findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->font().pointSizeF(), scaledFont(TextStyle::callout, 1.1).pointSizeF()) << "the strip's text style";
    // Turns null once the estimate is deleted, which a raw pointer could not show.
    QPointer<EstimatedProgressStatus> first = item->estimate();
    item->setState({.isBackingUp = true, .busyEpoch = 1, .hasCancellation = true});
    EXPECT_EQ(item->estimate(), first.data()) << "the same step keeps its estimate";
    // busyEpoch is still 1; the changed status text alone marks the new step.
    item->setState({.isBackingUp = true, .statusText = "Preparing backup: saving settings…", .busyEpoch = 1,
                    .hasCancellation = true});
    EXPECT_TRUE(first.isNull()) << "a new step restarts the estimate";
    item->cancelButton()->click();
    EXPECT_EQ(cancels, 1);

    // A known fraction removes the estimate, and this restore shows no cancel button.
    item->setState({.isRestoring = true, .progressFraction = 0.4, .busyEpoch = 2});
    EXPECT_EQ(item->title()->text(), "Restoring…");
    EXPECT_FALSE(item->cancelButton()->isVisibleTo(item));
    EXPECT_EQ(item->estimate(), nullptr);
}

TEST_F(StripNoticeItems, StackSplitAndPhotoDownloads)
{
    // Without a total the counts are left out and the fraction is 0, with no division by zero; 12
    // split of 10 is cut to 10 of 10.
    EXPECT_EQ(stackSplitText({}), "Separating JPEG and RAW stacks…");
    EXPECT_EQ(stackSplitText({.totalStacks = 10, .splitStacks = 12}), "Separating JPEG and RAW stacks… 10 of 10");
    EXPECT_DOUBLE_EQ(stackSplitFraction({}), 0.0);

    std::vector<size_t> asked;
    auto* item = place(new SinglePhotoDownloadStatus(1.1, [&](size_t index) { asked.push_back(index); }));
    // An empty list of downloads hides the item.
    item->setState({});
    EXPECT_FALSE(item->isVisible());
    // The button stays enabled while at least one download has not been asked to stop, here
    // "b.jpg".
    item->setState({{.name = "a.jpg", .isCancelRequested = true}, {.name = "b.jpg"}});
    EXPECT_TRUE(item->cancelButton()->isEnabled());
    EXPECT_EQ(item->cancelButton()->toolTip(), "Stop these 2 downloads. The photos stay in the cloud.");
    item->cancelButton()->click();
    EXPECT_EQ(asked, (std::vector<size_t>{0, 1})) << "every download is asked, the first again";
    item->setState({{.name = "a.jpg", .isCancelRequested = true}});
    EXPECT_FALSE(item->cancelButton()->isEnabled());
    EXPECT_EQ(item->cancelButton()->toolTip(), "Stop this download. The photo stays in the cloud.");

    // The bar fills over the first download's estimate; past it the line says so.
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    // Half the estimate has passed, 5 of 10 s, and the bar reaches 0.9 over the whole estimate:
    // 0.9 * 5 / 10 = 0.45. The tolerance of 0.05 covers about half a second of running time.
    item->setState({{.name = "a.jpg", .stripLabel = "Downloading a.jpg (5.0 MB) + 1 more\u2026", .estimatedSeconds = 10,
                     .startedAtMilliseconds = now - 5'000},
                    {.name = "b.jpg"}});
    EXPECT_TRUE(item->text()->text().startsWith(QString::fromUtf8("Downloading a.jpg (5.0 MB) + 1 more\u2026")));
    EXPECT_NEAR(progressFraction(*item->bar()), 0.45, 0.05);
    // 65 s into a 2 s estimate the bar is held at 0.9 and does not run full while the download
    // goes on; the elapsed time reads 1:05.
    item->setState({{.name = "a.jpg", .stripLabel = "Downloading a.jpg\u2026", .estimatedSeconds = 2,
                     .startedAtMilliseconds = now - 65'000}});
    EXPECT_EQ(item->text()->text(), QString::fromUtf8("Downloading a.jpg\u2026 Still working (1:05)"));
    EXPECT_NEAR(progressFraction(*item->bar()), 0.9, 0.001);
}

// A failure notice longer than its two lines ends its second line with "…" instead of cutting
// lines off at the strip's edges; its text and its name stay whole.
TEST(SearchIndexFailureStatus, ALongNoticeEndsItsSecondLineWithAnEllipsis)
{
    // This test stands outside the fixture, so it must see to the application itself before it
    // makes a widget.
    ovelmere::testing::ensureApplication();
    const std::string message =
        "Search isn’t available on this computer right now. The search index needs the description search model: "
        "put the model files in the models folder and choose File ▸ Build Search Index.";
    SearchIndexFailureStatus notice(1.0, message, {});
    // 420 pixels is too narrow for this message to fit on two lines, which the elided check below
    // confirms; the height is the item's own.
    notice.resize(420, notice.sizeHint().height());
    notice.show();
    QCoreApplication::processEvents();
    // The cast gives null if the item stops using the label that can limit its lines.
    auto* label = dynamic_cast<LineLimitedLabel*>(notice.text());
    ASSERT_NE(label, nullptr);
    bool elided = false;
    // Asks for the lines at the width the label has got, so layout must have run first.
    const QStringList lines = label->shownLines(label->contentsRect().width(), &elided);
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(elided);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing()) << "both lines have room";
    // The item adds the hint about logging to the message. text() and the spoken name keep the
    // whole, because the shortening affects drawing alone.
    const QString whole = QString::fromStdString(message) + QStringLiteral(" · check View ▸ Logging");
    EXPECT_EQ(label->text(), whole);
    EXPECT_EQ(label->accessibleName(), whole);
}

}  // namespace
}  // namespace ovelmere
