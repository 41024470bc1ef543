/*
 * Drives the real sheet and strip widgets with a fake model, and checks what a user sees, presses
 * and hears through a screen reader. A test sets a whole state on the fake, which announces the
 * change; the widgets redraw, and their presses come back as strings in the fake's list of calls.
 * Two shared helpers check text contrast and accessible names on whatever is currently shown.
 * Widgets are mostly looked up again after a state change, since a redraw may replace them. Events
 * are processed before sizes, positions or late effects are read.
 */
#include "app/wholemachine/sheet/WholeMachineDrivesSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QAccessible>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <QTest>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/infrastructure/widgets/MiddleElidedLabel.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/wholemachine/sheet/WholeMachineProgressStrip.h"
#include "app/wholemachine/sheet/WholeMachineSheetModel.h"
#include "app/wholemachine/sheet/WholeMachineSheetPalette.h"
#include "app/wholemachine/sheet/WholeMachineSheetTexts.h"

using namespace ovelmere;
using Phase = DrivesPhase;

namespace {

// A model whose state the test sets; it records the calls the views make.
class FakeSheetModel : public WholeMachineSheetModel {
public:
    // The run id is set from the start because the views hand it back with their calls, and the
    // tests compare strings such as "stop run-1".
    WholeMachineSheetState current{.runID = "run-1"};
    std::vector<std::string> calls;
    // Whether the run counts as busy once started. With true, a press on Go leads on to the
    // question about minimizing, which is meant for a busy run.
    bool startMakesBusy = true;

    // Replaces the whole state, then emits the signal, in that order, because views read state()
    // in answer to changed(). Changes the fake made itself, such as a drive choice, are lost
    // unless the test copies them from `current` first.
    void set(WholeMachineSheetState state)
    {
        current = std::move(state);
        emit changed();
    }
    WholeMachineSheetState state() const override { return current; }
    // Keeps the choice map and the selected roots in step, as the check for starting a scan needs:
    // any choice but "Don't scan" selects the drive. The call is recorded before the signal, so it
    // is in the list when the views redraw.
    void setDriveChoice(WholeMachineDriveChoice choice, const std::string& root) override
    {
        calls.push_back("choice " + root + " " + wholeMachineChoiceText(choice));
        current.driveChoices[root] = choice;
        if (choice == WholeMachineDriveChoice::dontScan)
            current.selectedRoots.erase(root);
        else
            current.selectedRoots.insert(root);
        emit changed();
    }
    void refreshDrives(const std::string& id) override { calls.push_back("refresh " + id); }
    void grantAccessAgain() override { calls.push_back("grant"); }
    void setMaterializeForMissingThumbnails(bool) override {}
    void setCatalog(const std::string& path, bool on) override { calls.push_back("catalog " + path + (on ? " on" : " off")); }
    void setAllCatalogsSelected(bool) override {}
    void setCloudDownloadConsented(bool on) override { calls.push_back(on ? "consent" : "no consent"); }
    // Records the press, moves to discovering and announces it before returning the id, so the
    // views have already been told of the new phase when the caller gets its answer.
    std::optional<std::string> startAcceptedRun() override
    {
        calls.push_back("start");
        current.phase = Phase::discovering;
        current.isBusy = startMakesBusy;
        emit changed();
        return current.runID;
    }
    void stopRun(const std::string& id) override { calls.push_back("stop " + id); }
    void requestPresentation(const std::string& id, bool focus) override
    {
        calls.push_back("present " + id + (focus ? " focus" : ""));
    }
    void endPresentation(const std::string& id) override { calls.push_back("end " + id); }
    void cancelChoosing(const std::string& id) override { calls.push_back("cancel " + id); }
    void startNewScan(const std::string& id) override { calls.push_back("new " + id); }
    void resumeSavedScan() override { calls.push_back("resume"); }
    void retryFailedSavedFiles() override {}
};

// A common starting point in which Go must stay disabled: no drive is selected and the catalog
// search has not finished. It holds a startup disk, a readable external card and a Time Machine
// drive; the last has no entry among the choices.
WholeMachineSheetState choosingState()
{
    WholeMachineSheetState state{.phase = Phase::choosing, .runID = "run-1"};
    state.volumes = {{.rootPath = "/", .displayName = "Startup Disk", .kind = WholeMachineVolumeKind::boot,
                      .totalCapacityBytes = 500'000'000'000, .availableCapacityBytes = 100'000'000'000},
                     {.rootPath = "/media/u/Card", .displayName = "Card", .kind = WholeMachineVolumeKind::external},
                     {.rootPath = "/media/u/Backup", .displayName = "Backup", .kind = WholeMachineVolumeKind::timeMachine,
                      .timeMachineEvidence = "Backups.backupdb at its root"}};
    state.driveChoices = {{"/", WholeMachineDriveChoice::dontScan}, {"/media/u/Card", WholeMachineDriveChoice::dontScan}};
    // Results follow the order of the volumes, so results[1] is the card; a later test relies on
    // that index. Each drive starts out readable, so access alone does not hold Go back.
    for (const auto& volume : state.volumes)
        state.results.push_back({.rootPath = volume.rootPath, .displayName = volume.displayName,
                                 .status = WholeMachineGrantStatus::alreadyReadable, .isListable = true});
    state.libraries.candidates = {{.path = "/home/u/Pictures/Main.lrcat", .displayName = "Main", .kindLabel = "Lightroom catalog"}};
    return state;
}

// Every label reads at 4.5:1 on what is painted behind it (a corner of the label that holds no
// text), as the widget draws itself.
void expectReadable(QWidget& root)
{
    // Pending layout and redraws must be done before the picture is taken, or the label positions
    // would not match the pixels.
    QApplication::processEvents();
    const QImage shot = root.grab().toImage();
    int checked = 0;
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty())
            continue;
        // The bottom left pixel of the label shows what is painted behind it, so the check covers
        // the real background and not only the palette's. The text colour comes from the palette,
        // because smoothed glyph edges would give mixed colours in the picture.
        const QPoint corner(0, label->height() - 1);
        if (!label->visibleRegion().contains(corner))
            continue;  // scrolled out of sight
        const QColor behind = shot.pixelColor(label->mapTo(&root, corner));
        const QColor text = label->palette().color(QPalette::WindowText);
        EXPECT_GE(WholeMachineSheetPalette::contrastRatio(text, behind), 4.5)
            << label->text().toStdString() << " on " << behind.name().toStdString();
        ++checked;
    }
    // Without this the check would pass when no label was visible at all.
    EXPECT_GT(checked, 0);
}

// Every control a person can operate says what it is.
void expectNamed(QWidget& root)
{
    // Check boxes and push buttons are both covered by QAbstractButton. Plain labels are left out,
    // since they are not operated.
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root))
            continue;
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
            qobject_cast<QProgressBar*>(widget)) {
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
        }
    }
}

}  // namespace

// Takes one sheet through all ten phases, so text or widgets left behind by an earlier phase would
// also show up. Every phase gets the same drives, failure text and report, and is checked for its
// title, its contrast and its accessible names.
TEST(WholeMachineDrivesSheet, ShowsEachPhasesTitle)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineDrivesSheet sheet(model, {});
    sheet.resize(800, 700);
    sheet.show();
    for (const Phase phase : {Phase::idle, Phase::loading, Phase::choosing, Phase::granting, Phase::discovering, Phase::done,
                              Phase::importingLibraries, Phase::ingesting, Phase::finished, Phase::failed}) {
        WholeMachineSheetState state = choosingState();
        state.phase = phase;
        state.failureMessage = "No mounted volumes were found. Ovelmere scans what is mounted.";
        state.discoveryReportText = "WHAT THE SCAN LOOKED THROUGH\n\n  Card   (external drive)";
        model.set(state);
        SCOPED_TRACE(wholeMachinePhaseTitle(state));
        EXPECT_EQ(sheet.phaseTitle().toStdString(), wholeMachinePhaseTitle(state));
        // A screen reader hears the title itself, not what the label is for.
        bool titleSpoken = false;
        for (QLabel* label : sheet.findChildren<QLabel*>()) {
            if (label->text() != sheet.phaseTitle())
                continue;
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(label);
            // The label's accessible name must equal its text. A name describing the label's
            // purpose would be read out in place of the title, which is why the visible text alone
            // is not enough here.
            titleSpoken = titleSpoken || (spoken && spoken->text(QAccessible::Name) == sheet.phaseTitle());
        }
        EXPECT_TRUE(titleSpoken);
        expectReadable(sheet);
        expectNamed(sheet);
        if (phase == Phase::loading) {
            // The reading line is a secondary callout beside its bar.
            const auto estimates = sheet.findChildren<EstimatedProgressStatus*>();
            // Asserted rather than expected, because front() on an empty list would be invalid.
            ASSERT_EQ(estimates.size(), 1);
            const QLabel* label = estimates.front()->labelView();
            const double scale = wholeMachineTextScale(state.textSizePreference);
            EXPECT_DOUBLE_EQ(label->font().pointSizeF(),
                             WholeMachineSheetPalette::font(WholeMachineSheetPalette::TextStyle::callout, scale).pointSizeF());
            EXPECT_EQ(label->palette().color(QPalette::WindowText),
                      WholeMachineSheetPalette::readableOn(WholeMachineSheetPalette::kSecondary,
                                                           WholeMachineSheetPalette::kCard));
        }
    }
    // The loop ended on the failed phase, so these last checks need no new state. The failure text
    // was set during the other phases too, but only here must it be visible.
    EXPECT_TRUE(sheet.button(QStringLiteral("Close")));  // failed
    bool shown = false;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        shown = shown || (label->isVisibleTo(&sheet) && label->text().startsWith(QStringLiteral("No mounted volumes")));
    EXPECT_TRUE(shown);
}

// Goes through Go's conditions one at a time: no drive chosen, search still running, everything
// ready, and a chosen drive that cannot be read. Only one condition changes between the later
// steps, so a failure points to the condition that is wrong.
TEST(WholeMachineDrivesSheet, GoWaitsForADriveAndTheCatalogSearch)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineSheetState state = choosingState();
    // The state is set before the sheet exists, so the sheet has to read it when it is built and
    // cannot depend on a change signal.
    model.set(state);
    WholeMachineDrivesSheet sheet(model, {});
    sheet.resize(800, 700);
    sheet.show();
    QPushButton* go = sheet.button(QStringLiteral("Go"));
    ASSERT_TRUE(go);
    EXPECT_FALSE(go->isEnabled());  // no drive chosen, search not done
    ASSERT_TRUE(sheet.button(QStringLiteral("Cancel")));
    EXPECT_TRUE(sheet.button(QStringLiteral("Cancel"))->isEnabled());
    // Nothing of the search's results shows before it is done.
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("scan-library-selection")));

    // The user chooses the card through its menu.
    QComboBox* cardMenu = nullptr;
    for (QComboBox* menu : sheet.findChildren<QComboBox*>())
        if (menu->accessibleName() == QStringLiteral("How to scan Card"))
            cardMenu = menu;
    ASSERT_TRUE(cardMenu);
    EXPECT_EQ(cardMenu->currentText(), QStringLiteral("Don't scan"));
    // findText matches the whole text by default, so "Scan" does not pick "Scan and look for
    // catalogs". Setting the index in code does not emit activated, which Qt keeps for a user's
    // choice, so the test emits it itself.
    cardMenu->setCurrentIndex(cardMenu->findText(QStringLiteral("Scan")));
    emit cardMenu->activated(cardMenu->currentIndex());
    QApplication::processEvents();
    EXPECT_EQ(model.calls.back(), "choice /media/u/Card Scan");
    go = sheet.button(QStringLiteral("Go"));
    EXPECT_FALSE(go->isEnabled());  // the catalog search still runs

    // Takes the fake's state back first, as it now holds the card's selection. Setting the older
    // local copy would undo the choice, and Go would stay disabled for the wrong reason.
    state = model.current;
    state.librarySearchFinished = true;
    model.set(state);
    go = sheet.button(QStringLiteral("Go"));
    EXPECT_TRUE(go->isEnabled());
    EXPECT_FALSE(go->toolTip().isEmpty());

    // A drive that cannot be read holds Go back until it is granted or left out.
    state.results[1].status = WholeMachineGrantStatus::notGranted;
    state.rootsAwaitingGrant = {"/media/u/Card"};
    model.set(state);
    EXPECT_FALSE(sheet.button(QStringLiteral("Go"))->isEnabled());
    ASSERT_TRUE(sheet.button(QStringLiteral("Grant Access")));
    // The grant button passes no drive name; the fake records only that access was asked for
    // again.
    sheet.button(QStringLiteral("Grant Access"))->click();
    EXPECT_EQ(model.calls.back(), "grant");

    // The Time Machine drive has no menu.
    for (QComboBox* menu : sheet.findChildren<QComboBox*>())
        EXPECT_NE(menu->accessibleName(), QStringLiteral("How to scan Backup"));
    expectReadable(sheet);
    expectNamed(sheet);
}

// Covers three presses: one for an outdated run, which must do nothing, one answered with
// "Minimize", and one whose run ends before the question is answered.
TEST(WholeMachineDrivesSheet, GoAsksToMinimizeAndMinimizesOnlyForTheBusyRun)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineSheetState state = choosingState();
    // Both the choice and the selected root are set by hand here, because the fake joins them only
    // when setDriveChoice is called. With the search finished and the disk readable, Go is enabled
    // at once.
    state.driveChoices["/"] = WholeMachineDriveChoice::scan;
    state.selectedRoots = {"/"};
    state.librarySearchFinished = true;
    model.set(state);
    QMainWindow mainWindow;
    mainWindow.show();
    WholeMachineDrivesSheet sheet(model, [&mainWindow]() -> QWidget* { return &mainWindow; });
    sheet.show();

    // The call names a run other than "run-1", as a press made on an outdated sheet would, so it
    // must not reach the model.
    sheet.startRun("an earlier run");  // a stale press does nothing
    EXPECT_TRUE(model.calls.empty());

    sheet.button(QStringLiteral("Go"))->click();
    ASSERT_TRUE(sheet.minimizeQuestion());
    EXPECT_EQ(sheet.minimizeQuestion()->text(), QStringLiteral("Minimize Ovelmere while Scan Everything runs?"));
    // Qt gives the text label inside a message box this object name; it is the way to reach the
    // label and check its font and wrapping.
    const auto* asked = sheet.minimizeQuestion()->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->font(), WholeMachineSheetPalette::font(WholeMachineSheetPalette::TextStyle::headline,
                                                            wholeMachineTextScale(0)))
        << "the question in the headline style";
    EXPECT_TRUE(asked->wordWrap());
    QAbstractButton* minimize = nullptr;
    for (QAbstractButton* button : sheet.minimizeQuestion()->buttons())
        if (button->text() == QStringLiteral("Minimize"))
            minimize = button;
    ASSERT_TRUE(minimize);
    // Escape must choose the answer that leaves the windows as they are.
    EXPECT_EQ(sheet.minimizeQuestion()->escapeButton()->text(), QStringLiteral("Leave Open"));
    // The box gets its final width only when its layout has run, so events are processed before it
    // is measured.
    QApplication::processEvents();
    EXPECT_EQ(sheet.minimizeQuestion()->width(),
              static_cast<int>(wholeMachineMinimizeQuestionWidth(
                  QGuiApplication::primaryScreen()->availableGeometry().width(), wholeMachineTextScale(0))));
    minimize->click();
    QApplication::processEvents();
    // Choosing "Minimize" also ends the sheet's presentation for this run, and that is the last
    // call made to the model.
    EXPECT_EQ(model.calls.back(), "end run-1");
    EXPECT_TRUE(mainWindow.isMinimized() || mainWindow.windowState().testFlag(Qt::WindowMinimized));

    // A run that ends while the question is open closes it and minimizes nothing.
    mainWindow.showNormal();
    state.phase = Phase::choosing;
    // The local copy was never started, so setting it puts the model back to choosing and not
    // busy, ready for a second press on Go.
    model.set(state);
    sheet.button(QStringLiteral("Go"))->click();
    ASSERT_TRUE(sheet.minimizeQuestion());
    // A guarded pointer, because closing the question may delete it; the later check accepts
    // either a deleted box or a hidden one.
    QPointer<QMessageBox> question = sheet.minimizeQuestion();
    // Starts from the fake's own state, which the second press made busy, and then ends that run
    // while nobody has answered.
    WholeMachineSheetState over = model.current;
    over.isBusy = false;
    over.phase = Phase::done;
    model.set(over);
    QApplication::processEvents();
    EXPECT_TRUE(!question || !question->isVisible());
    // The first answer left "end run-1" earlier in the list, so only the last entry is compared;
    // after this press it must not be an end call again.
    EXPECT_NE(model.calls.back(), "end run-1");
    EXPECT_FALSE(mainWindow.windowState().testFlag(Qt::WindowMinimized));
}

// The application's minimizing also shows the processing status when the main window is
// minimized already, so the sheet hands it the window either way.
TEST(WholeMachineDrivesSheet, MinimizeHandsTheMainWindowToTheApplicationsMinimizingThoughItIsMinimized)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineSheetState state = choosingState();
    state.driveChoices["/"] = WholeMachineDriveChoice::scan;
    state.selectedRoots = {"/"};
    state.librarySearchFinished = true;
    model.set(state);
    QMainWindow mainWindow;
    // Starting out minimized is the point of this test: a sheet that skipped a window already in
    // that state would leave the list below empty.
    mainWindow.showMinimized();
    std::vector<QWidget*> minimized;
    WholeMachineDrivesSheet sheet(model, [&mainWindow]() -> QWidget* { return &mainWindow; },
                                  [&minimized](QWidget* window) { minimized.push_back(window); });
    sheet.show();
    sheet.button(QStringLiteral("Go"))->click();
    ASSERT_TRUE(sheet.minimizeQuestion());
    for (QAbstractButton* button : sheet.minimizeQuestion()->buttons())
        if (button->text() == QStringLiteral("Minimize"))
            button->click();
    QApplication::processEvents();
    // Compares the whole list, so the window must be handed over exactly once, and no other window
    // with it.
    EXPECT_EQ(minimized, std::vector<QWidget*>{&mainWindow});
}

// Covers the review with a cloud offer on two drives, the consent box, and the report buttons as
// the window changes width.
TEST(WholeMachineDrivesSheet, ReviewShowsTheCloudOfferAndReportActions)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineSheetState state = choosingState();
    state.phase = Phase::done;
    state.reportKind = WholeMachineReportKind::findings;
    state.wholeReportText = "Ovelmere: What Scan Everything Found";
    state.discoveryReportText = "THIS WAS A LOOK ONLY";
    // One drive has room for its files and the other does not, so both verdicts are drawn at once
    // and the consent text has to leave out the second drive.
    state.cloudOffer.roots = {{.rootPath = "/", .displayName = "Startup Disk", .eligibleCount = 2, .eligibleBytes = 2000,
                               .completedFully = true, .disk = WholeMachineDiskVerdict::room},
                              {.rootPath = "/media/u/Card", .displayName = "Card", .eligibleCount = 1, .eligibleBytes = 10,
                               .completedFully = true, .disk = WholeMachineDiskVerdict::notEnough}};
    model.set(state);
    WholeMachineDrivesSheet sheet(model, {});
    sheet.resize(900, 800);
    sheet.show();
    QCheckBox* consent = nullptr;
    for (QCheckBox* box : sheet.findChildren<QCheckBox*>())
        if (box->text().startsWith(QStringLiteral("Download ")))
            consent = box;
    ASSERT_TRUE(consent);
    // Only the startup disk's 2 files and 2000 bytes are counted. The card's file is not offered
    // because its drive lacks space, so the label must not say 3.
    EXPECT_EQ(consent->text(), QStringLiteral("Download 2 files (about 2 KB) and add them to my library"));
    consent->click();
    EXPECT_EQ(model.calls.back(), "consent");
    bool amber = false;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        amber = amber || label->text().startsWith(QStringLiteral("Not enough free space on this drive"));
    EXPECT_TRUE(amber);
    // Which label shows at this width depends on the fonts, so either is accepted here; the widths
    // set further down settle it.
    EXPECT_TRUE(sheet.button(QStringLiteral("Copy Report")) || sheet.button(QStringLiteral("Copy")));
    EXPECT_TRUE(sheet.button(QStringLiteral("Close Results")));
    expectReadable(sheet);
    expectNamed(sheet);

    // The report actions share the buttons' line when it fits, and move above them, with the
    // short labels, when the window is made narrow; widened again, they come back.
    const auto top = [&sheet](const QString& title) {
        QPushButton* button = sheet.button(title);
        // A missing button gives -1, which could pass a "less than" check, so the tests below
        // assert that the copy button exists before they compare heights.
        return button ? button->mapTo(&sheet, QPoint(0, 0)).y() : -1;
    };
    sheet.resize(1400, 800);
    QApplication::processEvents();
    ASSERT_TRUE(sheet.button(QStringLiteral("Copy Report")));
    // Equal heights mean that both buttons share a line in the wide window.
    EXPECT_EQ(top(QStringLiteral("Copy Report")), top(QStringLiteral("Close Results")));
    sheet.resize(420, 800);
    QApplication::processEvents();
    ASSERT_TRUE(sheet.button(QStringLiteral("Copy")));
    EXPECT_LT(top(QStringLiteral("Copy")), top(QStringLiteral("Close Results")));
    sheet.resize(1400, 800);
    QApplication::processEvents();
    EXPECT_TRUE(sheet.button(QStringLiteral("Copy Report")));
}

// Checks which buttons each phase offers. A new model and sheet are made for each case, so no
// button can be left over from the case before.
TEST(WholeMachineDrivesSheet, RunButtonsFollowThePhase)
{
    ovelmere::testing::ensureApplication();
    struct Case {
        Phase phase;
        bool followUp;
        bool workToAdd;
        bool stopAsked;
        std::vector<const char*> buttons;  // the run buttons, left to right
    };
    // The pairs differ in one flag. A stop already asked for turns "Stop" into "Stopping…"; work
    // left to add turns "Close Results" into "Close" and "Go"; follow-up work after the finish
    // leaves only "Hide".
    const Case cases[] = {
        {Phase::failed, false, false, false, {"New Scan", "Close"}},
        {Phase::granting, false, false, false, {"Hide"}},
        {Phase::discovering, false, false, false, {"Hide", "Stop"}},
        {Phase::discovering, false, false, true, {"Hide", "Stopping\u2026"}},
        {Phase::done, false, true, false, {"New Scan", "Close", "Go"}},
        {Phase::done, false, false, false, {"New Scan", "Close Results"}},
        {Phase::ingesting, false, false, false, {"Hide", "Stop"}},
        {Phase::finished, true, false, false, {"Hide"}},
        {Phase::finished, false, false, false, {"New Scan", "Close Results"}},
    };
    for (const Case& c : cases) {
        FakeSheetModel model;
        WholeMachineSheetState state{.phase = c.phase, .runID = "run-1"};
        state.isProcessingFollowUp = c.followUp;
        state.hasWorkToAdd = c.workToAdd;
        state.acceptedRunStopRequested = c.stopAsked;
        model.set(state);
        WholeMachineDrivesSheet sheet(model, {});
        sheet.resize(800, 600);
        sheet.show();
        QApplication::processEvents();
        std::vector<std::string> shown;
        for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
            // Hidden buttons are still children of the sheet, so they are filtered out, as are the
            // buttons starting with "Choose", which do not belong to the run row.
            if (!button->isVisibleTo(&sheet) || button->text().startsWith(QStringLiteral("Choose")))
                continue;
            shown.push_back(button->text().toStdString());
        }
        // Both lists are sorted, because findChildren need not return the buttons in their order
        // on screen. The comparison therefore covers which buttons are shown and how many, not
        // their places.
        std::sort(shown.begin(), shown.end());
        std::vector<std::string> expected(c.buttons.begin(), c.buttons.end());
        std::sort(expected.begin(), expected.end());
        SCOPED_TRACE(wholeMachinePhaseTitle(state));
        EXPECT_EQ(shown, expected);
        // Only the case with a stop asked for has this button; it must be disabled so that the
        // stop cannot be asked for twice.
        if (QPushButton* stop = sheet.button(QStringLiteral("Stopping\u2026"))) {
            EXPECT_FALSE(stop->isEnabled());
        }
    }
}

TEST(WholeMachineDrivesSheet, ReturnPressesTheRowsDefaultButton)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    model.set(WholeMachineSheetState{.phase = Phase::finished, .runID = "run-1"});
    WholeMachineDrivesSheet sheet(model, {});
    sheet.resize(800, 600);
    sheet.show();
    QApplication::processEvents();
    sheet.activateWindow();
    // Key presses reach the default button reliably only in an active window, so the test ends
    // here if the window does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    QTest::keyClick(&sheet, Qt::Key_Return);
    // The whole list is compared, so Return must cause this one call and nothing else.
    EXPECT_EQ(model.calls, std::vector<std::string>{"end run-1"}) << "Return closes the results, as Close Results does";
}

// Follows the running tally and then the estimated bar that joins it while the search still
// streams files in.
TEST(WholeMachineDrivesSheet, AddingPhotosShowsTheRunningTally)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineSheetState state{.phase = Phase::ingesting, .runID = "run-1"};
    // A number above 999 makes the thousands separator visible. The metadata failures are the "not
    // read" figure at the end of the line.
    state.ingest.added = 1234;
    state.ingest.alreadyInLibrary = 7;
    state.ingest.totalMetadataFailures = 2;
    model.set(state);
    WholeMachineDrivesSheet sheet(model, {});
    sheet.resize(800, 600);
    sheet.show();
    QApplication::processEvents();
    // Looks the label up afresh on every call, so it still works after a redraw has replaced it.
    // An empty string means that no visible tally was found.
    const auto tally = [&sheet] {
        for (QLabel* label : sheet.findChildren<QLabel*>(QStringLiteral("wholeMachineSoFarLine")))
            if (label->isVisibleTo(&sheet))
                return label->text().toStdString();
        return std::string();
    };
    EXPECT_EQ(tally(), "This scan so far: 1,234 added, 7 already in your library, 2 not read.");
    state.ingest.added = 1235;
    model.set(state);
    QApplication::processEvents();
    EXPECT_EQ(tally(), "This scan so far: 1,235 added, 7 already in your library, 2 not read.");
    expectReadable(sheet);

    // While found photos stream in, the estimated bar goes on across redraws.
    state.isStreamingDiscovery = true;
    state.discoveryProgressText = "Card: 10 folders";
    model.set(state);
    // Finds the bar by its label on every call, because a pointer kept across model.set could
    // refer to a widget that has been replaced.
    const auto estimate = [&sheet]() -> EstimatedProgressStatus* {
        for (auto* found : sheet.findChildren<EstimatedProgressStatus*>())
            if (found->isVisibleTo(&sheet) && found->labelText() == QStringLiteral("Estimated scan progress"))
                return found;
        return nullptr;
    };
    // The bar must first have moved clearly off zero. Otherwise the later comparison would hold
    // even for a bar that had started again from nothing.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return estimate() && estimate()->value() >= 0.03; }, 10000));
    // Its label is a secondary caption, not the sheet's body text.
    const QLabel* caption = estimate()->labelView();
    const double scale = wholeMachineTextScale(state.textSizePreference);
    EXPECT_DOUBLE_EQ(caption->font().pointSizeF(),
                     WholeMachineSheetPalette::font(WholeMachineSheetPalette::TextStyle::caption, scale).pointSizeF());
    EXPECT_EQ(caption->palette().color(QPalette::WindowText),
              WholeMachineSheetPalette::readableOn(WholeMachineSheetPalette::kSecondary, WholeMachineSheetPalette::kCard));
    expectReadable(sheet);
    const double before = estimate()->value();
    state.discoveryProgressText = "Card: 20 folders";
    model.set(state);
    QApplication::processEvents();
    ASSERT_TRUE(estimate());
    // Read straight after the redraw: a bar with a new clock would be near zero and so below the
    // earlier value.
    EXPECT_GE(estimate()->value(), before);
}

// Checks one drive's bar through three changes: a new folder count, which must keep its progress,
// the end of the search, which must remove it, and a second search, which must start afresh.
TEST(WholeMachineDrivesSheet, ADrivesEstimatedLineKeepsItsBarAcrossRedrawsWithItsLabelAbove)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineSheetState state = choosingState();
    // The searching kind on an external drive gives an estimate of 15 seconds, and that estimate
    // is what puts a bar in the row.
    state.driveActivity["/media/u/Card"] = {.kind = WholeMachineDriveActivity::Kind::searching, .foldersChecked = 3};
    model.set(state);
    WholeMachineDrivesSheet sheet(model, {});
    sheet.resize(800, 700);
    sheet.show();
    const auto status = [&sheet]() -> EstimatedProgressStatus* {
        for (auto* found : sheet.findChildren<EstimatedProgressStatus*>())
            if (found->isVisibleTo(&sheet) && found->labelText().startsWith(QStringLiteral("Looking for catalogs")))
                return found;
        return nullptr;
    };
    // Waits for visible progress so that "before" is a value that a restarted bar would fall short
    // of, both here and in the last check.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return status() && status()->value() >= 0.03; }, 10000));
    const double before = status()->value();

    // A new folder count redraws the row; its bar goes on from where it was.
    state.driveActivity["/media/u/Card"].foldersChecked = 40;
    model.set(state);
    QApplication::processEvents();
    ASSERT_TRUE(status());
    // The new count shows that the row really was redrawn; without it, an unchanged bar would
    // prove nothing.
    EXPECT_TRUE(status()->labelText().contains(QStringLiteral("40 folders checked")));
    EXPECT_GE(status()->value(), before);
    QLabel* label = nullptr;
    for (QLabel* child : status()->findChildren<QLabel*>())
        label = child;
    ASSERT_TRUE(label);
    EXPECT_LT(label->geometry().top(), status()->bar()->geometry().top());
    // In caption, secondary grey, as the activity lines without a bar.
    const double scale = wholeMachineTextScale(state.textSizePreference);
    EXPECT_DOUBLE_EQ(status()->labelView()->font().pointSizeF(),
                     WholeMachineSheetPalette::font(WholeMachineSheetPalette::TextStyle::caption, scale).pointSizeF());
    EXPECT_EQ(status()->labelView()->palette().color(QPalette::WindowText),
              WholeMachineSheetPalette::readableOn(WholeMachineSheetPalette::kSecondary, WholeMachineSheetPalette::kPanel));

    // The search ends, and a later search starts its own clock.
    state.driveActivity["/media/u/Card"] = {.kind = WholeMachineDriveActivity::Kind::searched, .catalogs = 1};
    model.set(state);
    QApplication::processEvents();
    // A finished search has no estimate, so its line stands without a bar. This gap separates the
    // first search's clock from the second's.
    EXPECT_FALSE(status());
    state.driveActivity["/media/u/Card"] = {.kind = WholeMachineDriveActivity::Kind::searching, .foldersChecked = 1};
    model.set(state);
    QApplication::processEvents();
    ASSERT_TRUE(status());
    // The old value was at least 0.03, and a new clock has barely started, so a smaller value
    // shows that the second search did not take over the first one's progress.
    EXPECT_LT(status()->value(), before);
}

// Resizes one result row from wide to narrow and back, and checks that the access line is
// shortened only as far as its place demands.
TEST(WholeMachineDrivesSheet, ADriveResultsAccessLineIsShortenedInTheMiddleToTheWidthItsRowLeaves)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineSheetState state{.phase = Phase::done, .runID = "run-1"};
    // The long folder name ends up in the access line, which makes it too long for the narrow
    // sheet yet short enough for the wide one.
    state.results = {{.rootPath = "/media/u/Card", .displayName = "Card", .status = WholeMachineGrantStatus::grantedNow,
                      .isListable = true, .ledgerRoot = "/media/u/A Card With A Rather Long Name From The Camera Shop"}};
    model.set(state);
    WholeMachineDrivesSheet sheet(model, {});
    sheet.resize(1400, 700);
    sheet.show();
    QApplication::processEvents();
    const QString whole = QString::fromStdString(state.results.front().accessLine());
    auto* access = sheet.findChild<MiddleElidedLabel*>();
    ASSERT_TRUE(access);
    // Makes sure that the text is long enough to matter; a short line would fit everywhere and the
    // checks below would pass without testing anything.
    ASSERT_GT(access->fontMetrics().horizontalAdvance(whole), 320) << "longer than a fixed cut would allow";
    EXPECT_EQ(access->shownText(), whole) << "a wide row shows the whole line";
    // No tooltip is wanted while the whole line can be read; it appears only once the line is
    // shortened.
    EXPECT_TRUE(access->toolTip().isEmpty());

    // A narrow sheet shortens it in the middle, in its own caption font, without running into the status.
    sheet.resize(440, 700);
    QApplication::processEvents();
    // Looked up again, since a resize may rebuild the row.
    access = sheet.findChild<MiddleElidedLabel*>();
    ASSERT_TRUE(access);
    const QString shown = access->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Readable")) && shown.contains(QStringLiteral("\u2026")) &&
                shown.endsWith(QStringLiteral("Shop")))
        << shown.toStdString();
    // Measured with the label's own font against its inner width, so the shortened text must truly
    // fit and not merely contain an ellipsis.
    EXPECT_LE(access->fontMetrics().horizontalAdvance(shown), access->contentsRect().width());
    QLabel* status = nullptr;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        if (label->text() == QString::fromStdString(state.results.front().statusLabel()))
            status = label;
    ASSERT_TRUE(status);
    // Both points are turned into the sheet's coordinates, because the labels may have different
    // parents: the line's right edge must not pass the status's left edge.
    EXPECT_LE(access->mapTo(&sheet, QPoint(access->width(), 0)).x(), status->mapTo(&sheet, QPoint(0, 0)).x());
    // Only the painted text is shortened. The stored text, the accessible name and the tooltip
    // stay whole, so nothing is lost to a screen reader or a pointer resting on the line.
    EXPECT_EQ(access->text(), whole);
    EXPECT_EQ(access->accessibleName(), whole);
    EXPECT_EQ(access->toolTip(), whole);

    sheet.resize(1400, 700);
    QApplication::processEvents();
    EXPECT_EQ(access->shownText(), whole) << "widened again, it shows all of it";
}

// A redraw within a phase must leave the reader's place alone, while entering the review starts at
// the top.
TEST(WholeMachineDrivesSheet, KeepsItsScrollPositionExceptWhenEnteringTheReview)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineSheetState state = choosingState();
    // Thirty more drives make the list far taller than the window, so there is room to scroll.
    // They need no results or choices for that.
    for (int i = 0; i < 30; ++i)
        state.volumes.push_back({.rootPath = "/media/u/D" + std::to_string(i), .displayName = "D" + std::to_string(i)});
    model.set(state);
    WholeMachineDrivesSheet sheet(model, {});
    sheet.resize(700, 420);
    sheet.show();
    QApplication::processEvents();
    QScrollArea* area = nullptr;
    for (QScrollArea* candidate : sheet.findChildren<QScrollArea*>())
        if (candidate->accessibleName() == QStringLiteral("Scan Everything details"))
            area = candidate;
    ASSERT_TRUE(area);
    // A smaller range would cut the value set next, and the test would then compare the wrong
    // position.
    ASSERT_GT(area->verticalScrollBar()->maximum(), 200);
    area->verticalScrollBar()->setValue(200);
    // Any change to the state will do here; it is chosen only to cause a redraw without leaving
    // the phase.
    state.librarySearchMessage = "Looking for catalogs on D3.";
    model.set(state);
    QApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->value(), 200);
    state.phase = Phase::done;
    model.set(state);
    QApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
}

// Follows the strip through a run: hidden when idle, a measured bar, stop and report presses, an
// estimated bar, a long closing message, and idle again. Some steps build on the state left by the
// step before, so their order matters.
TEST(WholeMachineProgressStrip, SitsAtTheFootAndFollowsTheRun)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    QMainWindow window;
    auto* content = new QLabel(QStringLiteral("gallery"));
    window.setCentralWidget(content);
    WholeMachineProgressStrip* strip = WholeMachineProgressStrip::placeAtFoot(window, model);
    window.resize(900, 600);
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(strip->isVisible());  // idle takes no space
    EXPECT_EQ(strip->accessibleName(), QStringLiteral("Scan Everything progress"));

    WholeMachineSheetState state{.phase = Phase::granting, .runID = "run-1"};
    state.progressCompleted = 3;
    state.progressTotal = 7;
    model.set(state);
    QApplication::processEvents();
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->detailText(), QStringLiteral("Checking access: 3 of 7 drives."));
    EXPECT_EQ(strip->phaseLabel(), QStringLiteral("Checking drive access"));
    EXPECT_TRUE(strip->bar()->isVisible());
    // A progress bar works in whole steps, so its fraction only comes close to 3/7; hence the
    // tolerance.
    EXPECT_NEAR(progressFraction(*strip->bar()), 3.0 / 7.0, 0.01);
    // The strip is the last thing of the window, under the content, across its width.
    EXPECT_GE(strip->mapTo(&window, QPoint(0, 0)).y(), content->mapTo(&window, QPoint(0, content->height())).y());
    // The central widget is asked for again here, because placing the strip may have put another
    // widget around the original content.
    EXPECT_EQ(strip->width(), window.centralWidget()->width());
    expectReadable(*strip);
    expectNamed(*strip);

    state.phase = Phase::discovering;
    model.set(state);
    strip->stopButton()->click();
    EXPECT_EQ(model.calls.back(), "stop run-1");
    strip->reportButton()->click();
    EXPECT_EQ(model.calls.back(), "present run-1 focus");
    // A press on the strip as drawn names that run, even when the model has moved on unseen.
    model.current.runID = "run-2";
    strip->stopButton()->click();
    EXPECT_EQ(model.calls.back(), "stop run-1");
    // Put back so that the steps after this one work on the same run again.
    model.current.runID = "run-1";
    state.isDiscoveryCancelRequested = true;
    model.set(state);
    EXPECT_EQ(strip->stopButton()->text(), QStringLiteral("Stopping\u2026"));
    EXPECT_FALSE(strip->stopButton()->isEnabled());

    // While found photos stream in, an estimated bar with its label above it.
    state = WholeMachineSheetState{.phase = Phase::ingesting, .runID = "run-1"};
    state.isStreamingDiscovery = true;
    model.set(state);
    QApplication::processEvents();
    auto* estimate = strip->findChild<EstimatedProgressStatus*>();
    ASSERT_NE(estimate, nullptr);
    // A guarded pointer turns null only when the widget is destroyed, so it can show at the end
    // that the old bar was not kept and reused.
    QPointer<EstimatedProgressStatus> earlier = estimate;
    EXPECT_EQ(estimate->labelText(), QStringLiteral("Estimated scan progress"));
    QLabel* estimateLabel = estimate->findChild<QLabel*>();
    ASSERT_NE(estimateLabel, nullptr);
    EXPECT_LT(estimateLabel->geometry().top(), estimate->bar()->geometry().top());

    // A finished run's long message is cut to three lines; Stop goes away.
    state.phase = Phase::finished;
    std::string message;
    // Three hundred copies make a text of 9300 characters, far more than three lines of the strip
    // can hold at this width.
    for (int i = 0; i < 300; ++i)
        message += "Something happened on a drive. ";
    state.completionMessages = {message};
    model.set(state);
    // At most two line breaks means at most three lines; the ellipsis at the end shows that
    // something was cut.
    EXPECT_LE(strip->detailText().count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(strip->detailText().endsWith(QStringLiteral("\u2026")));
    // The finished phase has nothing left to stop, so the button is hidden rather than only
    // disabled.
    EXPECT_FALSE(strip->stopButton()->isVisibleTo(strip));
    state.phase = Phase::idle;
    model.set(state);
    EXPECT_FALSE(strip->isVisible());
    // Shown anew after idle, the estimated bar is a new one with its own clock.
    state.phase = Phase::ingesting;
    model.set(state);
    // The streaming flag was never cleared, so going back to ingesting asks for an estimated bar
    // at once. It has to be a new widget, or it would go on from the earlier run's progress.
    EXPECT_FALSE(earlier);
    EXPECT_NE(strip->findChild<EstimatedProgressStatus*>(), nullptr);
}

// A screen reader meets each group of the catalogue list as a heading with the group's title.
TEST(WholeMachineDrivesSheet, TheCatalogueGroupsAreHeadings)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineSheetState state = choosingState();
    // In the review the catalogs are listed whatever the drive choices. While choosing they would
    // be hidden, as no drive here is set to look for them.
    state.phase = Phase::done;
    // With the Lightroom catalog from the shared state, these two give one candidate for each of
    // the three groups, so all three headings must appear.
    state.libraries.candidates.push_back({.path = "/home/u/Pictures/Family.photoslibrary", .displayName = "Family",
                                          .kind = WholeMachineCatalogueCandidate::Kind::applePhotosLibrary});
    state.libraries.candidates.push_back({.path = "/media/u/Card/Old.aplibrary", .displayName = "Old",
                                          .kind = WholeMachineCatalogueCandidate::Kind::unsupported, .isEligible = false});
    model.set(state);
    WholeMachineDrivesSheet sheet(model, {});
    sheet.resize(900, 800);
    sheet.show();
    QApplication::processEvents();
    for (const QString& title : {QStringLiteral("Apple Photos"), QStringLiteral("Lightroom Catalogs"),
                                QStringLiteral("Unsupported Catalogs")}) {
        SCOPED_TRACE(title.toStdString());
        QLabel* found = nullptr;
        for (QLabel* label : sheet.findChildren<QLabel*>())
            if (label->isVisibleTo(&sheet) && label->text() == title)
                found = label;
        ASSERT_TRUE(found);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(found);
        ASSERT_TRUE(face);
        // The role is what lets a screen reader jump from group to group; the name must still be
        // the visible title.
        EXPECT_EQ(face->role(), QAccessible::Heading);
        EXPECT_EQ(face->text(QAccessible::Name), title);
    }
    // The list's own line is no heading.
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Catalogs found")) {
            EXPECT_NE(QAccessible::queryAccessibleInterface(label)->role(), QAccessible::Heading);
        }
    }
}

// The groups stand 12 apart; a row's path and drive name keep to one line each, shortened in the
// middle to what the row leaves them, while a screen reader still hears them whole.
TEST(WholeMachineDrivesSheet, TheCatalogueListSpacesItsGroupsAndShortensLongNamesInTheMiddle)
{
    ovelmere::testing::ensureApplication();
    FakeSheetModel model;
    WholeMachineSheetState state = choosingState();
    state.phase = Phase::done;
    const std::string drive = "A Card With A Rather Long Name From The Camera Shop Down The Road";
    const std::string path = "/media/u/Card/Pictures/Lightroom/Everything We Took In The Summer Of 2024.lrcat";
    state.libraries.candidates.push_back({.path = "/home/u/Pictures/Family.photoslibrary", .displayName = "Family",
                                          .kind = WholeMachineCatalogueCandidate::Kind::applePhotosLibrary});
    state.libraries.candidates.push_back({.path = path, .displayName = "Summer", .kindLabel = "Lightroom catalog",
                                          .volumeName = drive, .modifiedText = "3 Jun 2024"});
    model.set(state);
    WholeMachineDrivesSheet sheet(model, {});
    sheet.resize(1400, 800);
    sheet.show();
    QApplication::processEvents();

    // The groups are collected in the order of the titles, so the first is the Apple Photos group.
    // The gap measured below is positive only if that group stands above the other.
    std::vector<QWidget*> groups;
    for (const QString& title : {QStringLiteral("Apple Photos"), QStringLiteral("Lightroom Catalogs")})
        for (QLabel* label : sheet.findChildren<QLabel*>())
            if (label->isVisibleTo(&sheet) && label->text() == title)
                groups.push_back(label->parentWidget());
    ASSERT_EQ(groups.size(), 2u);
    // The two geometries can be compared only if both are given in the same parent's coordinates.
    ASSERT_EQ(groups[0]->parentWidget(), groups[1]->parentWidget());
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a bottom of 99 and
    // a next top of 112 leave 12 rows between.
    EXPECT_EQ(groups[1]->geometry().top() - groups[0]->geometry().bottom() - 1, 12);

    // Searches by the stored text, which stays whole while the painted text is shortened, so the
    // same lookup works at both widths.
    const auto line = [&](const std::string& whole) -> MiddleElidedLabel* {
        for (auto* label : sheet.findChildren<MiddleElidedLabel*>())
            if (label->text() == QString::fromStdString(whole))
                return label;
        return nullptr;
    };
    MiddleElidedLabel* pathLine = line(path);
    MiddleElidedLabel* driveLine = line(drive);
    ASSERT_TRUE(pathLine);
    ASSERT_TRUE(driveLine);
    ASSERT_GT(pathLine->fontMetrics().horizontalAdvance(QString::fromStdString(path)), 360)
        << "longer than a fixed cut would allow";
    EXPECT_EQ(pathLine->shownText().toStdString(), path) << "a wide sheet shows the whole path";
    EXPECT_EQ(driveLine->shownText().toStdString(), drive);

    // Narrow enough that neither text fits any more. The labels are looked up again because the
    // list may have been rebuilt.
    sheet.resize(560, 800);
    QApplication::processEvents();
    pathLine = line(path);
    driveLine = line(drive);
    ASSERT_TRUE(pathLine);
    ASSERT_TRUE(driveLine);
    for (MiddleElidedLabel* shortened : {pathLine, driveLine}) {
        const QString whole = shortened->text();
        SCOPED_TRACE(whole.toStdString());
        const QString shown = shortened->shownText();
        // Three characters kept at each end show that the cut is in the middle, so both the start
        // of the path and the file's ending can still be read.
        EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.startsWith(whole.left(3)) && shown.endsWith(whole.right(3)))
            << shown.toStdString();
        EXPECT_LE(shortened->fontMetrics().horizontalAdvance(shown), shortened->contentsRect().width());
        EXPECT_EQ(shortened->accessibleName(), whole);
        EXPECT_EQ(shortened->toolTip(), whole);
    }
    QWidget* row = driveLine->parentWidget()->parentWidget();
    // Shortening alone would not prove that the line fits: the label could still stick out of its
    // row, or the row out of the sheet, so both right edges are checked.
    EXPECT_LE(driveLine->mapTo(row, QPoint(driveLine->width(), 0)).x(), row->width()) << "the name keeps inside its row";
    EXPECT_LE(row->mapTo(&sheet, QPoint(row->width(), 0)).x(), sheet.width());
}
