/*
 * Drives the Logging window from recorded runs to what the user sees. A real recorder writes to a
 * catalogue in a temporary folder, and the window reads it back through the core. The fixture's
 * callbacks stand in for the dialogs and the file manager, and keep what they were given for later
 * checks. Loading is asynchronous, so a test spins the event loop with settleUntil until a list or
 * state has arrived, and asserts after that. Two tests replace more of the services, to close the
 * window during a read and to announce a backup.
 */
#include "app/operationlog/logviewer/OperationLogWindowController.h"

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/PoolHold.h"
#include "app/infrastructure/widgets/MiddleElidedLabel.h"
#include "app/launch/DarkPalette.h"
#include "app/operationlog/logviewer/OperationLogEntryInfoSheet.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/logviewer/OperationLogEventTableModel.h"
#include "app/operationlog/logviewer/OperationLogEventsPane.h"
#include "app/operationlog/logviewer/OperationLogPalette.h"
#include "app/operationlog/logviewer/OperationLogRunTableModel.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// Spins the event loop until the condition holds or ten seconds have passed. A timeout gives
// false, so the caller's assertion fails instead of the test hanging. The condition is called on
// every pass and once more at the end, so it should be cheap and change nothing.
template <typename Condition>
bool settleUntil(Condition done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Gives each test its own folders and catalogue, a recorder writing to it, and services that
// answer from the fields below. A controller takes a copy of m_services, so a test that changes
// them must do so before it builds the controller.
class LoggingWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Widgets need the application object, so it is made and given its dark look before the
        // first test runs.
        applyDarkAppearance(ovelmere::testing::ensureApplication());
    }

    void SetUp() override
    {
        // The catalogue must be open before a run is recorded or read. A failure here ends
        // SetUp(), and the test body is then not run.
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string())));
        OperationLogCatalogueReads core = OperationLogCatalogueReads::core();
        m_services.reads = core;
        // Passes each read on to the core after noting its offset, which shows how a long run was
        // split into pages. The reads are captured by value, since the local copy is gone when
        // SetUp() returns.
        m_services.reads.entries = [this, core](int64_t runId, std::optional<std::string> severity, uint32_t limit,
                                                uint32_t offset) {
            m_offsets.push_back(offset);
            return core.entries(runId, std::move(severity), limit, offset);
        };
        m_services.chooseExportPath = [this](QWidget*, const QString& proposed) {
            m_proposedName = proposed;
            return QString::fromStdString(m_exportPath.string());
        };
        // The answer is read at the moment of asking, so a test can switch from declining to
        // confirming while its window is open.
        m_services.confirmClearHistory = [this](QWidget*) { return m_confirmClear; };
        m_services.showExportFailure = [this](QWidget*, const QString& error) { m_exportError = error; };
        m_services.reveal = [this](std::vector<std::string> paths) { m_revealed = std::move(paths); };
    }

    int64_t begin(OperationLogRunKind kind)
    {
        // waitFor() keeps the event loop running until the recorder answers; value() throws when
        // there is no id, which ends the test here.
        return QCoro::waitFor(m_recorder.beginOperationLogRun(kind)).value();
    }

    // The reference is good until the window is closed and the event loop has carried out its
    // deletion. Take a new one after each reopening.
    OperationLogWindow& openWindow(OperationLogWindowController& controller)
    {
        controller.show();
        OperationLogWindow* window = controller.window();
        EXPECT_TRUE(window);
        return *window;
    }

    // Declared first because m_exportPath is built from its root, and so that the folders are
    // destroyed after the other members.
    ovelmere::testing::IsolatedUserFolders m_folders;
    // Shared by the recorder and the window under test: this is the way a newly recorded change
    // reaches a window that is already open.
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    // Built from the three members above, so the order of these declarations matters.
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
    OperationLogViewerServices m_services;
    std::vector<uint32_t> m_offsets;
    std::filesystem::path m_exportPath = m_folders.root() / "export.txt";
    QString m_proposedName;
    bool m_confirmClear = false;
    // Filled when the view shows its export alert; an empty value at the end of a test means that
    // no failure was reported.
    std::optional<QString> m_exportError;
    std::vector<std::string> m_revealed;
};

}  // namespace

// Follows one open run from the table through paging to the export file, then checks how the
// controller reuses, restores and replaces the window. With pages of 500, the 1234 events make two
// full pages and a last one of 234.
TEST_F(LoggingWindow, ARecordedJobAppearsItsEventsLoadInPagesAndItsExportReadsThemAll)
{
    const int64_t runId = begin(OperationLogRunKind::copy);
    std::vector<OperationLogEvent> events;
    for (int index = 1; index <= 1234; ++index) {
        // Multiples of three are warnings, the rest are info. Event 3 is therefore the first
        // warning, and its text is looked for in the export below.
        OperationLogEvent event{.severity = index % 3 ? OperationLogSeverity::info : OperationLogSeverity::warning,
                                .reasonCode = "copied", .message = "Event " + std::to_string(index)};
        if (index % 10 == 1) {  // ids 1, 11, 21, …: some with files that exist
            const auto file = m_folders.root() / ("IMG_" + std::to_string(index) + ".JPG");
            // The file is as many bytes long as its index: IMG_1.JPG has 1 byte, IMG_11.JPG has
            // 11. The temporary stream closes at the end of the statement, so the bytes are on
            // disk before the append reads the file's facts.
            std::ofstream(file) << std::string(size_t(index), 'x');
            event.filePath = file.string();
            event.readsFileFacts = true;
        }
        events.push_back(std::move(event));
    }
    // The run is left unfinished for the whole test, hence "Running…" in the table and no finish
    // line in the export.
    QCoro::waitFor(m_recorder.appendOperationLogEvents(runId, events));

    OperationLogWindowController controller(m_notifier, m_services);
    OperationLogWindow& window = openWindow(controller);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Logging"));
    EXPECT_EQ(window.minimumSize(), QSize(640, 420));
    EXPECT_EQ(window.size(), QSize(980, 620));
    OperationLogViewerView& view = window.view();
    ASSERT_TRUE(settleUntil([&] { return view.runTable()->model()->rowCount() == 1; }));
    const QModelIndex outcome = view.runTable()->model()->index(0, OperationLogRunTableModel::outcome);
    EXPECT_EQ(outcome.data().toString(), QString::fromUtf8("Running…"));
    EXPECT_EQ(view.runTable()->model()->index(0, OperationLogRunTableModel::events).data().toString(),
              QStringLiteral("1234"));
    EXPECT_FALSE(view.exportButton()->isEnabled()) << "nothing selected yet";

    // Selecting a run loads its first page, 500 of the 1234 events, and leaves the rest to the
    // button.
    view.runTable()->selectRow(0);
    QTableView* events_ = view.eventsPane()->table();
    ASSERT_TRUE(settleUntil([&] { return events_->model()->rowCount() == 500; }));
    QPushButton* loadMore = view.eventsPane()->findChild<QPushButton*>(QStringLiteral("loadMoreButton"));
    ASSERT_TRUE(loadMore);
    // Each click adds one page to the rows already there: 500 + 500 = 1000, then the remaining
    // 234. The button has to be visible before each click and must go once nothing is left to
    // load.
    for (int expected : {1000, 1234}) {
        ASSERT_TRUE(loadMore->isVisible());
        loadMore->click();
        ASSERT_TRUE(settleUntil([&] { return events_->model()->rowCount() == expected; }));
    }
    EXPECT_TRUE(settleUntil([&] { return !loadMore->isVisible(); }));
    // Row 0 is event 1, whose file holds a single byte; the singular "byte" is part of the check.
    const QModelIndex size = events_->model()->index(0, 3);
    EXPECT_EQ(size.data().toString(), QStringLiteral("1 byte")) << "the facts read when the event was appended";

    // Drops the offsets noted while the table was paging, so that what follows counts the export's
    // reads alone.
    m_offsets.clear();
    ASSERT_TRUE(view.exportButton()->isEnabled());
    QCoro::waitFor(view.exportSelectedRun());
    // The export starts again from offset 0 instead of using the rows already listed. Its third
    // read, at 1000, brings 234 events, less than a full page, and no read at 1500 follows.
    EXPECT_EQ(m_offsets, (std::vector<uint32_t>{0, 500, 1000}));
    EXPECT_TRUE(m_proposedName.startsWith(QStringLiteral("Ovelmere Log - Copy - ")));
    const std::string text = ovelmere::testing::readText(m_exportPath);
    EXPECT_TRUE(text.ends_with("\n\n(1234 recorded events)")) << text.substr(text.size() - 80);
    EXPECT_EQ(text.find("Finished: "), std::string::npos) << "an open run has no finish line";
    EXPECT_NE(text.find("Outcome:  Running…\n"), std::string::npos);
    EXPECT_NE(text.find("[WARNING] copied\n    Event 3\n"), std::string::npos);
    EXPECT_FALSE(m_exportError);

    // One window at a time; a closed one is replaced by a fresh one with no filter.
    view.severityPicker()->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it to have the filter applied.
    emit view.severityPicker()->activated(1);
    controller.show();
    EXPECT_EQ(controller.window(), &window);
    // Showing it again brings a minimised window back.
    window.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.isMinimized());
    controller.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.window(), &window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    window.close();
    // closed() is emitted within close(), so the controller has let go already, although the
    // window object itself still waits for its deletion.
    EXPECT_EQ(controller.window(), nullptr);
    OperationLogWindow& fresh = openWindow(controller);
    // Filter and selection belong to the model, and the new window has a new one, so neither
    // carries over from the window just closed.
    EXPECT_EQ(fresh.model().severityFilter(), std::nullopt);
    EXPECT_EQ(fresh.model().selectedRunId(), std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return fresh.model().runs().size() == 1; }));
    controller.closeWindow();
}

// Three events cover the cases that menu and sheet tell apart: a file that exists, no path at all,
// and a path with no file behind it.
TEST_F(LoggingWindow, TheContextMenuActsOnTheRowsPathsAndTheSheetShowsAnEventWithoutAFile)
{
    const int64_t runId = begin(OperationLogRunKind::scan);
    const auto kept = m_folders.root() / "kept.jpg";
    // Three bytes, which both Size rows of the sheet must show further down.
    std::ofstream(kept) << "abc";
    const std::string missing = (m_folders.root() / "gone.jpg").string();
    QCoro::waitFor(m_recorder.appendOperationLogEvents(
        runId, {{.filePath = kept.string(), .reasonCode = "thumbnail_file_not_a_picture", .message = "Read.",
                 .readsFileFacts = true},
                {.severity = OperationLogSeverity::error, .reasonCode = "no_file", .message = "No file."},
                {.filePath = missing, .reasonCode = "missing", .message = "Gone."}}));
    QCoro::waitFor(m_recorder.finishOperationLogRun(runId, OperationLogOutcome::completed, 3, 3, 0, 0, {}));

    OperationLogWindowController controller(m_notifier, m_services);
    OperationLogViewerView& view = openWindow(controller).view();
    ASSERT_TRUE(settleUntil([&] { return view.runTable()->model()->rowCount() == 1; }));
    view.runTable()->selectRow(0);
    OperationLogEventsPane& pane = *view.eventsPane();
    ASSERT_TRUE(settleUntil([&] { return pane.table()->model()->rowCount() == 3; }));
    const auto& entries = controller.window()->model().entries();
    // The entries stand in the order they were appended: first has the existing file, second has
    // no path, third has the missing file.
    const int64_t first = entries[0].id, second = entries[1].id, third = entries[2].id;
    // The Reason cell is the code as stored; its hover text is the code's sentence.
    QAbstractItemModel* events = pane.table()->model();
    const QModelIndex knownReason = events->index(0, OperationLogEventTableModel::reason);
    EXPECT_EQ(knownReason.data().toString(), QStringLiteral("thumbnail_file_not_a_picture"));
    EXPECT_EQ(knownReason.data(Qt::ToolTipRole).toString(), QStringLiteral("The file does not open as a picture."));
    EXPECT_EQ(events->index(1, OperationLogEventTableModel::reason).data().toString(), QStringLiteral("no_file"));

    // Turns a menu into pairs of title and enabled state, leaving out separators. It uses the menu
    // up: the texts are copied and the menu is deleted, so each check builds its own.
    auto titles = [](QMenu* menu) {
        std::vector<std::pair<std::string, bool>> items;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items.emplace_back(action->text().toStdString(), action->isEnabled());
        delete menu;
        return items;
    };
    using Items = std::vector<std::pair<std::string, bool>>;
    // Two events but a single path, so the titles stay singular and without a count. One path is
    // enough to enable the path commands.
    EXPECT_EQ(titles(pane.buildContextMenu({first, second}, &view)),
              (Items{{"Show Info", true}, {"Reveal in the file manager", true}, {"Copy Path", true},
                     {"Copy File Name", true}}));
    // Three events with two paths: the "(2)" and the plural count paths, not selected rows. The
    // missing file counts as well, since its path can still be copied.
    EXPECT_EQ(titles(pane.buildContextMenu({first, second, third}, &view)),
              (Items{{"Show Info", true}, {"Reveal in the file manager (2)", true}, {"Copy Paths", true},
                     {"Copy File Name", true}}));
    // With nothing selected the commands stay in the menu, disabled, rather than disappearing.
    EXPECT_EQ(titles(pane.buildContextMenu({}, &view)),
              (Items{{"Show Info", false}, {"Reveal in the file manager", false}, {"Copy Path", false},
                     {"Copy File Name", false}}));

    QMenu* menu = pane.buildContextMenu({first, third}, &view);
    // actions() counts the separator too: 0 is Show Info, 1 Reveal, 2 the separator, 3 Copy Paths
    // and 4 Copy File Name.
    menu->actions()[3]->trigger();  // Copy Paths
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(kept.string() + "\n" + missing));
    menu->actions()[4]->trigger();  // Copy File Name
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept.jpg\ngone.jpg"));
    menu->actions()[1]->trigger();  // Reveal
    // The missing path is handed over as well; the menu does not sort out which files still exist.
    EXPECT_EQ(m_revealed, (std::vector<std::string>{kept.string(), missing}));
    delete menu;

    pane.showInfo({third, second});  // the first in list order, not the first asked
    ASSERT_TRUE(pane.infoSheet());
    OperationLogEntryInfoSheet& missingSheet = *pane.infoSheet();
    // The check of the disk runs in the background, so the "Now on disk" rows mean nothing until
    // the state has left Loading.
    ASSERT_TRUE(settleUntil([&] { return !std::holds_alternative<OperationLogEntryInfoSheet::Loading>(missingSheet.live()); }));
    EXPECT_EQ(missingSheet.rowValue(QStringLiteral("Log entry"), QStringLiteral("Reason")), QStringLiteral("no_file"));
    EXPECT_EQ(missingSheet.rowValue(QStringLiteral("Log entry"), QStringLiteral("Severity")), QStringLiteral("Error"));
    EXPECT_EQ(missingSheet.rowValue(QStringLiteral("Log entry"), QStringLiteral("Operation")),
              QStringLiteral("Import Scan"));
    EXPECT_EQ(missingSheet.rowValue(QString::fromUtf8("File — as logged"), QStringLiteral("Full path")),
              QString::fromUtf8("—"));
    // An event without a path is reported like a file that is gone, and there is nothing to
    // reveal, so that button is off.
    EXPECT_EQ(missingSheet.rowValue(QStringLiteral("Now on disk"), QStringLiteral("Status")),
              QStringLiteral("Not found at this path"));
    EXPECT_FALSE(missingSheet.findChild<QPushButton*>(QStringLiteral("revealButton"))->isEnabled());
    missingSheet.reject();

    pane.showInfo({first});
    OperationLogEntryInfoSheet& keptSheet = *pane.infoSheet();
    // Waits for Present itself, not just for the end of Loading: any other answer would run into
    // the timeout and fail here.
    ASSERT_TRUE(settleUntil([&] { return std::holds_alternative<OperationLogEntryInfoSheet::Present>(keptSheet.live()); }));
    EXPECT_EQ(keptSheet.rowValue(QStringLiteral("Now on disk"), QStringLiteral("Status")),
              QStringLiteral("Available locally"));
    // The sheet shows the reason code as stored, in its header and in its "Reason" row.
    auto* reasonCode = keptSheet.findChild<QLabel*>(QStringLiteral("reasonCode"));
    ASSERT_TRUE(reasonCode);
    EXPECT_EQ(reasonCode->text(), QStringLiteral("thumbnail_file_not_a_picture"));
    // The header and rows in their text styles: name in headline, reason in subheadline, rows in callout.
    EXPECT_EQ(keptSheet.findChild<QLabel*>(QStringLiteral("fileName"))->font().pointSizeF(),
              scaledFont(TextStyle::headline).pointSizeF());
    EXPECT_EQ(reasonCode->font().pointSizeF(), scaledFont(TextStyle::subheadline).pointSizeF());
    EXPECT_EQ(keptSheet.findChild<QLabel*>(QStringLiteral("Size"))->font().pointSizeF(),
              scaledFont(TextStyle::callout).pointSizeF());
    EXPECT_EQ(keptSheet.rowValue(QStringLiteral("Log entry"), QStringLiteral("Reason")),
              QStringLiteral("thumbnail_file_not_a_picture"));
    // The first size is read from the disk now, the second was stored when the event was appended.
    // They agree because the file has not been touched since.
    EXPECT_EQ(keptSheet.rowValue(QStringLiteral("Now on disk"), QStringLiteral("Size")), QStringLiteral("3 bytes"));
    EXPECT_EQ(keptSheet.rowValue(QString::fromUtf8("File — as logged"), QStringLiteral("Size")),
              QStringLiteral("3 bytes"));
    EXPECT_TRUE(keptSheet.findChild<QPushButton*>(QStringLiteral("doneButton"))->isDefault());
    keptSheet.accept();
    controller.closeWindow();
}

// The pane remembers the selected events by id, not by row, so the selection must survive a change
// of filter or run. The first run has e1 to e4, of which e2 and e4 are warnings; the second has
// six events of its own.
TEST_F(LoggingWindow, TheEventSelectionFollowsItsEventsAcrossReloads)
{
    const int64_t four = begin(OperationLogRunKind::copy);
    std::vector<OperationLogEvent> events;
    for (int index = 1; index <= 4; ++index)
        events.push_back({.severity = index % 2 ? OperationLogSeverity::info : OperationLogSeverity::warning,
                          .filePath = "/photos/e" + std::to_string(index) + ".jpg", .reasonCode = "copied",
                          .message = "Event " + std::to_string(index)});
    QCoro::waitFor(m_recorder.appendOperationLogEvents(four, events));
    QCoro::waitFor(m_recorder.finishOperationLogRun(four, OperationLogOutcome::completed, 4, 4, 0, 0, {}));
    const int64_t six = begin(OperationLogRunKind::copy);
    // Six equal events without a path. All that matters is their number: 6 rows cannot be mistaken
    // for the 2 or 4 of the other run.
    QCoro::waitFor(m_recorder.appendOperationLogEvents(six, std::vector<OperationLogEvent>(6, {.reasonCode = "copied"})));
    QCoro::waitFor(m_recorder.finishOperationLogRun(six, OperationLogOutcome::completed, 6, 6, 0, 0, {}));

    OperationLogWindowController controller(m_notifier, m_services);
    OperationLogWindow& window = openWindow(controller);
    OperationLogViewerModel& model = window.model();
    OperationLogEventsPane& pane = *window.view().eventsPane();
    QTableView* table = pane.table();
    ASSERT_TRUE(settleUntil([&] { return model.runs().size() == 2; }));
    auto selectedRows = [&] {
        std::vector<int> rows;
        for (const QModelIndex& row : table->selectionModel()->selectedRows())
            rows.push_back(row.row());
        // The selection model promises no order for its rows, so they are sorted before they are
        // compared.
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // Applies filter and run, then waits for the table to catch up. The row count is the sign that
    // the new list is in, so each call must expect another count than the one before it; here they
    // go 2, 4, 6, 4.
    auto showing = [&](std::optional<std::string> severity, int64_t run, int rows) {
        model.setSeverityFilter(std::move(severity));
        model.setSelectedRunId(run);
        return settleUntil([&] { return model.selectedRunId() == run && table->model()->rowCount() == rows; });
    };

    ASSERT_TRUE(showing("warning", four, 2));
    table->selectAll();  // e2 and e4
    // Noted while the two warnings are the whole list, so these are the ids of e2 and e4 whatever
    // rows they take later.
    const std::set<int64_t> warnings{model.entries()[0].id, model.entries()[1].id};
    EXPECT_EQ(pane.selectedEntryIds(), warnings);

    // The longer list of the same run: e2 and e4 are now the second and fourth rows, and the menu
    // of a selected row acts on both.
    ASSERT_TRUE(showing(std::nullopt, four, 4));
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 3}));
    // The position is the middle of row 3, a selected one. The menu has to open without blocking:
    // the emit returns, and the menu is then found as a child of the pane.
    emit table->customContextMenuRequested(table->visualRect(table->model()->index(3, 1)).center());
    auto* menu = pane.findChild<QMenu*>();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions()[3]->text(), QStringLiteral("Copy Paths"));
    menu->actions()[3]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("/photos/e2.jpg\n/photos/e4.jpg"));
    delete menu;

    // Another run's longer list holds neither: nothing is selected, and both are still kept.
    ASSERT_TRUE(showing(std::nullopt, six, 6));
    // The table's selection and the pane's set of ids part here: no row can show the two events,
    // yet the pane still holds them for the next list that does.
    EXPECT_EQ(selectedRows(), std::vector<int>{});
    EXPECT_EQ(pane.selectedEntryIds(), warnings);
    table->selectRow(0);
    ASSERT_TRUE(showing(std::nullopt, four, 4));
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 3})) << "a row chosen elsewhere does not drop an unlisted id";
    controller.closeWindow();
}

// Examines one sheet on its own, without a window, first while its check of the disk is held back
// and then once it is let through. The entry is built by hand, so no run has to be recorded.
TEST_F(LoggingWindow, TheSheetsHeaderKeepsBothEndsOfALongNameAndChecksBesideItsStatusLabel)
{
    // The name has 4 + 20 × 19 + 8 = 392 characters, more than two lines can show. No such file is
    // created; the name exists only in the entry's path.
    const QString longName = QStringLiteral("IMG_") + QStringLiteral("holiday-at-the-sea-").repeated(20) +
                             QStringLiteral("last.jpg");
    coreapi::OperationLogEntryRecord entry{.severity = "info",
                                           .filePath = (m_folders.root() / longName.toStdString()).string(),
                                           .reasonCode = "copied", .message = "Copied."};
    // The check runs on the metadata queue, held until the "Checking…" state has been read.
    ovelmere::testing::PoolHold hold(blockingMetadataQueue());
    // Each thread of the queue must be taken before the sheet is made. A single free one could
    // answer the check before the "Checking…" state is looked at.
    ASSERT_TRUE(settleUntil([&] { return hold.holdsEveryThread(); }));
    OperationLogEntryInfoSheet sheet(entry, QStringLiteral("Copy"), nullptr);
    sheet.resize(560, 520);
    sheet.show();
    // Carries out the pending layout without running other events, so the positions measured below
    // are the settled ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    // Before the check answers: "Checking…" and then its bar, on the line of the "Status" label.
    ASSERT_TRUE(std::holds_alternative<OperationLogEntryInfoSheet::Loading>(sheet.live()));
    auto* checking = sheet.findChild<EstimatedProgressStatus*>(QStringLiteral("Status"));
    ASSERT_TRUE(checking);
    EXPECT_EQ(checking->labelText(), QString::fromUtf8("Checking…"));
    EXPECT_EQ(checking->bar()->width(), 80);
    const QRect label = checking->labelView()->geometry();
    const QRect bar = checking->bar()->geometry();
    // QRect::right() is the last pixel inside, hence the − 1. A label from 0 to 59 and a bar
    // starting at 68 give 68 − 59 − 1 = 8 free pixels.
    EXPECT_EQ(bar.left() - label.right() - 1, 8) << "the bar beside its label";
    EXPECT_TRUE(label.top() <= bar.center().y() && bar.center().y() <= label.bottom()) << "on one line";
    // Picked by its position among the section's labels, so the next line makes sure that it is
    // the right one.
    auto* statusLabel = sheet.findChild<QWidget*>(QStringLiteral("Now on disk"))->findChildren<QLabel*>().at(1);
    EXPECT_EQ(statusLabel->text(), QStringLiteral("Status"));
    // y() alone is relative to each widget's own parent, so both corners are mapped into the sheet
    // before they are compared.
    EXPECT_EQ(checking->mapTo(&sheet, QPoint(0, 0)).y(), statusLabel->mapTo(&sheet, QPoint(0, 0)).y());

    // A name too long for two lines keeps its start and its end, with "…" in between.
    auto* name = sheet.findChild<MiddleElidedLabel*>(QStringLiteral("fileName"));
    ASSERT_TRUE(name);
    const QStringList lines = name->shownLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("IMG_holiday"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("last.jpg"))) << lines[1].toStdString();
    // 0x2026 is the character "…". The two lines are joined first, as the gap may fall in either
    // of them.
    EXPECT_TRUE(lines.join(QString()).contains(QChar(0x2026)));
    // The label's height depends on its width, and the layout must respect that; with less height
    // than this the second line would be cut off.
    EXPECT_EQ(name->height(), name->heightForWidth(name->width()));
    EXPECT_EQ(name->accessibleName(), QStringLiteral("File: ") + longName) << "the name stays whole for a reader";
    // Both lines must fit the width inside the margins, otherwise the kept end of the name would
    // be clipped after all.
    for (const QString& line : lines)
        EXPECT_LE(name->fontMetrics().horizontalAdvance(line), name->contentsRect().width());
    hold.release();
    // The answer is awaited while the sheet still exists, since it is a local object and goes at
    // the end of the test.
    EXPECT_TRUE(settleUntil([&] { return !std::holds_alternative<OperationLogEntryInfoSheet::Loading>(sheet.live()); }));
    sheet.reject();
}

// Takes one window from an empty history through five runs, a kind filter and two clearings,
// checking texts, counts and enabled states at each stage. The view is called `empty` throughout,
// although its list fills up.
TEST_F(LoggingWindow, RunLabelsFiltersAndEmptyTextsReadAsTheyShould)
{
    OperationLogWindowController controller(m_notifier, m_services);
    OperationLogViewerView& empty = openWindow(controller).view();
    ASSERT_TRUE(settleUntil([&] { return empty.runPlaceholder()->isVisible(); }));
    EXPECT_EQ(empty.runPlaceholder()->text(), QStringLiteral("No operations logged yet."));
    EXPECT_EQ(empty.kindPicker()->count(), 1);
    EXPECT_FALSE(empty.exportButton()->isEnabled());
    EXPECT_FALSE(empty.clearButton()->isEnabled());

    // The runs are begun oldest first while the table lists the newest first, so expected[] below
    // reads in the opposite order: this one ends up in the last row.
    const int64_t notRun = begin(OperationLogRunKind::searchIndex);
    QCoro::waitFor(m_recorder.finishOperationLogRun(
        notRun, OperationLogOutcome::failed, 0, 0, 0, 0,
        std::string("Did not run. The search index needs the description search model: put a.onnx in /m and choose "
                    "File > Build Search Index.")));
    const int64_t failed = begin(OperationLogRunKind::zip);
    // The numbers 4, 2, 0, 2 come out as "2 of 4 · 2 failed": the first is the total, the second
    // what was done, the last what failed.
    QCoro::waitFor(m_recorder.finishOperationLogRun(failed, OperationLogOutcome::failed, 4, 2, 0, 2, {}));
    const int64_t interrupted = begin(OperationLogRunKind::copy);
    // Stored as failed, like the zip run above, but with a summary that begins with "Interrupted":
    // the table must show that word and leave it uncoloured.
    QCoro::waitFor(m_recorder.finishOperationLogRun(interrupted, OperationLogOutcome::failed, 42, 40, 0, 2,
                                                    std::string("Interrupted, the app quit before this copy finished.")));
    const int64_t cancelled = begin(OperationLogRunKind::copy);
    QCoro::waitFor(m_recorder.finishOperationLogRun(cancelled, OperationLogOutcome::cancelled, 5, 5, 0, 0, {}));
    const int64_t open = begin(OperationLogRunKind::backup);
    // One event is logged, yet Results will read "0 of 0", because the counts come with the finish
    // and this run has not had one.
    QCoro::waitFor(m_recorder.appendOperationLogEvents(open, {{.reasonCode = "started", .message = "Started."}}));

    QAbstractItemModel* runs = empty.runTable()->model();
    ASSERT_TRUE(settleUntil([&] { return runs->rowCount() == 5; }));
    struct Expected { const char* operation; const char* outcome; const char* results; bool red; };
    const Expected expected[] = {
        {"Backup", "Running…", "0 of 0", false},
        {"Copy", "Cancelled", "5 of 5", false},
        {"Copy", "Interrupted", "40 of 42 · 2 failed", false},
        {"Copy to Zip", "Failed", "2 of 4 · 2 failed", true},
        {"Search Index", "Failed", "0 of 0", true},  // a summary's first words never hide a failure
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(runs->index(row, OperationLogRunTableModel::operation).data().toString(),
                  QString::fromUtf8(expected[row].operation));
        const QModelIndex outcome = runs->index(row, OperationLogRunTableModel::outcome);
        EXPECT_EQ(outcome.data().toString(), QString::fromUtf8(expected[row].outcome));
        EXPECT_EQ(runs->index(row, OperationLogRunTableModel::results).data().toString(),
                  QString::fromUtf8(expected[row].results));
        // An ordinary outcome gives no colour of its own, so the role is invalid and the view's
        // palette applies; only a plain failure sets one.
        EXPECT_EQ(outcome.data(Qt::ForegroundRole).isValid(), expected[row].red);
        EXPECT_FALSE(outcome.data(Qt::AccessibleTextRole).toString().isEmpty());
    }
    EXPECT_GE(contrastRatio(logFailureRed(), logWindowBackground()), 4.5);
    EXPECT_GE(contrastRatio(logWarningYellow(), logWindowBackground()), 4.5);
    EXPECT_GE(contrastRatio(logSecondaryText(), logWindowBackground()), 4.5);

    // Kinds in the order of their newest run; a filter can hide every run.
    QComboBox* kinds = empty.kindPicker();
    // "All Operations" and four kinds. There are five runs, but the two copies share one item.
    ASSERT_EQ(kinds->count(), 5);
    EXPECT_EQ(kinds->itemText(1), QStringLiteral("Backup"));
    EXPECT_EQ(kinds->itemText(2), QStringLiteral("Copy"));
    EXPECT_EQ(kinds->itemText(3), QStringLiteral("Copy to Zip"));
    empty.runTable()->selectRow(0);
    ASSERT_TRUE(settleUntil([&] { return empty.exportButton()->isEnabled(); }));
    kinds->setCurrentIndex(3);
    emit kinds->activated(3);
    // Checked without waiting: the filter works on the runs already loaded, so the table has
    // changed by the time activated() returns.
    EXPECT_EQ(runs->rowCount(), 1);
    EXPECT_FALSE(empty.exportButton()->isEnabled()) << "the selected run is hidden";
    QLabel* noSelection = nullptr;
    // Found by its words, which checks the wording at the same time; a changed text would leave
    // noSelection null.
    for (QLabel* label : empty.eventsPane()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Select an operation above to see its events."))
            noSelection = label;
    ASSERT_TRUE(noSelection);
    EXPECT_TRUE(noSelection->isVisible());

    // Clearing keeps the open run; the filter then names a kind no run has.
    m_confirmClear = true;
    ASSERT_TRUE(empty.clearButton()->isEnabled());
    // The unfinished backup must survive this, so one run is left afterwards, not none.
    QCoro::waitFor(empty.clearHistory());
    ASSERT_TRUE(settleUntil([&] { return controller.window()->model().runs().size() == 1; }));
    EXPECT_EQ(controller.window()->model().runs()[0].id, open);
    // The backup is still in the model, but the zip filter hides it. That is why the placeholder
    // speaks of "this kind" and not of an empty log.
    EXPECT_EQ(runs->rowCount(), 0);
    EXPECT_EQ(empty.runPlaceholder()->text(), QStringLiteral("No operations of this kind."));
    // The picker offers only the kinds still listed and shows no item for the kind that is gone.
    ASSERT_EQ(kinds->count(), 2);
    EXPECT_EQ(kinds->itemText(1), QStringLiteral("Backup"));
    EXPECT_EQ(kinds->currentIndex(), -1);
    // The filter outlives its item: index −1 is Qt's way of showing no choice, while the model
    // goes on filtering for zip until another kind is picked.
    EXPECT_EQ(controller.window()->model().kindFilter(), std::optional<std::string>("zip"));

    // With no runs left at all, only "All Operations" remains.
    QCoro::waitFor(m_recorder.finishOperationLogRun(open, OperationLogOutcome::completed, 1, 1, 0, 0, {}));
    // A running job cannot be cleared, so the last run is finished first. The wait lets the window
    // hear of it before the second clearing.
    ASSERT_TRUE(settleUntil([&] { return empty.clearButton()->isEnabled(); }));
    QCoro::waitFor(empty.clearHistory());
    ASSERT_TRUE(settleUntil([&] { return controller.window()->model().runs().empty(); }));
    EXPECT_EQ(kinds->count(), 1);
    EXPECT_EQ(kinds->itemText(0), QStringLiteral("All Operations"));
    EXPECT_EQ(empty.runPlaceholder()->text(), QStringLiteral("No operations logged yet."));
    EXPECT_FALSE(empty.clearButton()->isEnabled());

    // Every control says what it is.
    for (QWidget* widget : controller.window()->findChildren<QWidget*>()) {
        // findChildren() goes through all levels and also meets the parts Qt builds inside its own
        // widgets. Hidden ones are passed over, as no user can reach them.
        if (!widget->isVisible())
            continue;
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)
            || qobject_cast<QAbstractItemView*>(widget)) {
            // The message names the parent's class too, since an inner part of a Qt widget may
            // have no object name to find it by.
            EXPECT_FALSE(widget->accessibleName().isEmpty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " "
                << widget->parent()->metaObject()->className();
        }
    }
    controller.closeWindow();
}

// QHeaderView has a single minimum for all its sections, so limits that differ by column need
// extra work in these headers. Each column is squeezed and must stop at its own limit.
TEST_F(LoggingWindow, EachColumnKeepsItsOwnMinimumWidth)
{
    OperationLogWindowController controller(m_notifier, m_services);
    OperationLogViewerView& view = openWindow(controller).view();
    QHeaderView* runs = view.runTable()->horizontalHeader();
    QHeaderView* events = view.eventsPane()->table()->horizontalHeader();
    // The run table's Events column stretches to the table's edge; the severity mark is fixed.
    const struct {
        QHeaderView* header;
        // The logical index, which is what resizeSection() and sectionSize() take; it stays with
        // the column wherever that is shown.
        int section;
        int minimum;
    } cases[] = {
        {runs, 0, 120},  {runs, 1, 130},   {runs, 2, 80},    {runs, 3, 200},
        {events, OperationLogEventTableModel::file, 130},    {events, OperationLogEventTableModel::location, 150},
        {events, OperationLogEventTableModel::size, 68},     {events, OperationLogEventTableModel::created, 120},
        {events, OperationLogEventTableModel::reason, 90},   {events, OperationLogEventTableModel::message, 160},
        {events, OperationLogEventTableModel::time, 130},
    };
    for (const auto& column : cases) {
        // 10 pixels lie below the smallest limit in the list, 68, so each column really runs into
        // its minimum.
        column.header->resizeSection(column.section, 10);
        EXPECT_EQ(column.header->sectionSize(column.section), column.minimum)
            << column.header->accessibleName().toStdString() << " column " << column.section;
    }
}

// The export is a coroutine started by the view, and it must finish even when that view is gone.
// The window is closed from inside the export's own read and deleted before the answer is in; the
// file still has to be written in full.
TEST_F(LoggingWindow, AnExportGoesOnWhenTheWindowClosesWhileItReads)
{
    const int64_t runId = begin(OperationLogRunKind::backup);
    QCoro::waitFor(m_recorder.appendOperationLogEvents(runId, {{.reasonCode = "copied", .message = "One."}}));
    QCoro::waitFor(m_recorder.finishOperationLogRun(runId, OperationLogOutcome::completed, 1, 1, 0, 0, {}));
    // Filled in after the controller is built, because the controller needs the services first and
    // one of them refers back to it.
    OperationLogWindowController* controller = nullptr;
    bool closeOnRead = false;
    // Kept as a copy, and captured by value below, because the member is overwritten on the next
    // line; calling the member from its replacement would recurse without end.
    const auto entries = m_services.reads.entries;
    m_services.reads.entries = [&, entries](int64_t id, std::optional<std::string> severity, uint32_t limit,
                                            uint32_t offset) {
        // exchange() reads the flag and clears it in one step, so one read closes the window and
        // any later ones just pass through.
        if (std::exchange(closeOnRead, false))
            controller->closeWindow();  // the person closes the window while the export reads
        return entries(id, std::move(severity), limit, offset);
    };
    OperationLogWindowController logging(m_notifier, m_services);
    controller = &logging;
    OperationLogWindow& window = openWindow(logging);
    OperationLogViewerView& view = window.view();
    ASSERT_TRUE(settleUntil([&] { return view.runTable()->model()->rowCount() == 1; }));
    view.runTable()->selectRow(0);
    ASSERT_TRUE(settleUntil([&] { return view.exportButton()->isEnabled(); }));

    // Turns null when the window is destroyed, which the plain references cannot show. From then
    // on window and view must not be used.
    const QPointer<OperationLogWindow> open(&window);
    // Set only after the table and the events pane have loaded, so that the read which closes the
    // window is the export's.
    closeOnRead = true;
    // Started but not awaited. The task runs at once up to its first wait, and by then the read
    // has been asked for and the window closed.
    QCoro::Task<void> exporting = view.exportSelectedRun();
    // Carries out the queued deletion and nothing else. Running the whole event loop here could
    // let the read answer first, and the case under test would be missed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(open) << "the window is gone before the read answers";
    ASSERT_TRUE(settleUntil([&] { return exporting.isReady(); }));
    const std::string text = ovelmere::testing::readText(m_exportPath);
    EXPECT_TRUE(text.starts_with("Ovelmere Operation Log\nOperation: Backup\n")) << text;
    EXPECT_NE(text.find("[INFO] copied\n    One.\n"), std::string::npos) << text;
    EXPECT_FALSE(m_exportError);
}

// "Clear History…" must be off while a backup or restore runs. The view hears of a change through
// the watch callback and then asks again whether one is running.
TEST_F(LoggingWindow, ClearHistoryFollowsABackupThatStartsAndEndsWhileTheWindowIsOpen)
{
    QObject backupService;  // its name changes stand for the service's state changes
    bool busy = false;
    // busy is captured by reference, so each call sees its current value. It is declared before
    // the controller and therefore outlives it.
    m_services.backupOrRestoreRunning = [&] { return busy; };
    m_services.watchBackupOrRestore = [&](QObject* context, std::function<void()> changed) {
        // Using context as the receiver ends the connection when that object is destroyed, so
        // `changed` is not called for a view that has gone.
        QObject::connect(&backupService, &QObject::objectNameChanged, context, std::move(changed));
    };
    const int64_t runId = begin(OperationLogRunKind::copy);
    QCoro::waitFor(m_recorder.finishOperationLogRun(runId, OperationLogOutcome::completed, 1, 1, 0, 0, {}));
    OperationLogWindowController controller(m_notifier, m_services);
    OperationLogViewerView& view = openWindow(controller).view();
    ASSERT_TRUE(settleUntil([&] { return view.clearButton()->isEnabled(); }));
    // The flag has to change before the signal goes out, because the view reads it again while the
    // signal is being handled.
    busy = true;
    // objectNameChanged is emitted only for a name that differs from the last, hence a new one for
    // each change. The call is direct, so the button can be checked without waiting.
    backupService.setObjectName(QStringLiteral("backing up"));
    EXPECT_FALSE(view.clearButton()->isEnabled());
    busy = false;
    backupService.setObjectName(QStringLiteral("idle"));
    EXPECT_TRUE(view.clearButton()->isEnabled());
    controller.closeWindow();
}

// Compares the marks by outline alone, so two that differed merely in colour would count as equal
// and fail.
TEST(SeverityMarks, DifferInShapeAsWellAsColour)
{
    // This test does without the fixture, and pixmaps cannot be made before the application object
    // exists.
    ovelmere::testing::ensureApplication();
    auto shape = [](const char* severity) {
        // Alpha8 keeps the transparency of each pixel and drops its colour, which leaves just the
        // shape at 14 × 14.
        return severityIcon(severity).pixmap(14, 14).toImage().convertToFormat(QImage::Format_Alpha8);
    };
    const QImage error = shape("error"), warning = shape("warning"), info = shape("info");
    EXPECT_NE(error, warning);
    EXPECT_NE(error, info);
    EXPECT_NE(warning, info);
    EXPECT_EQ(shape("notice"), info) << "any other token reads as info";
}
