/*
 * Checks the words, figures and small decisions the Scan Everything sheet and its strip derive
 * from a WholeMachineSheetState, and then the actions that copy, name and save a report. The text
 * tests build a state by hand, set the few fields that matter, call free functions and compare the
 * results; several change one field at a time on the same state, so the order of their lines
 * matters. The report tests use the real clipboard, file system and file dialog, and therefore
 * create the application first. Files are written under temporary folders that are removed with
 * their QTemporaryDir.
 */
#include "app/wholemachine/sheet/WholeMachineSheetTexts.h"

#include <limits>

#include <QClipboard>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QGuiApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/wholemachine/sheet/WholeMachineReportActions.h"

using namespace ovelmere;
using Phase = DrivesPhase;

TEST(WholeMachineSheetTexts, TitlesAndStripLabelsByPhase)
{
    struct Case {
        Phase phase;
        bool streaming;
        bool followUp;
        bool success;
        const char* title;
        const char* label;
    };
    // Most phases settle the wording alone, but two need flags as well. Ingesting reads
    // differently while discovery is still streaming, and finished looks at follow-up work before
    // success: the row with both set must say "Finishing scan processing", not "complete".
    const Case cases[] = {
        {Phase::loading, false, false, false, "Looking for drives\u2026", "Finding mounted drives"},
        {Phase::choosing, false, false, false, "Scan Everything", "Choose drives and catalogs"},
        {Phase::granting, false, false, false, "Checking access to your drives\u2026", "Checking drive access"},
        {Phase::discovering, false, false, false, "Looking through your drives\u2026", "Scanning photos and videos"},
        {Phase::done, false, false, false, "What Ovelmere found", "Discovery results ready for review"},
        {Phase::importingLibraries, false, false, false, "Importing your photo libraries\u2026", "Importing selected libraries"},
        {Phase::ingesting, true, false, false, "Scanning and adding photos and videos", "Scanning and adding photos and videos"},
        {Phase::ingesting, false, false, false, "Adding photos and videos", "Adding photos and videos from your drives"},
        {Phase::finished, false, true, true, "Finishing scan processing", "Finishing scan processing"},
        {Phase::finished, false, false, true, "Scan Everything complete", "Scan Everything complete"},
        {Phase::finished, false, false, false, "Scan Everything finished with issues", "Scan Everything finished with issues"},
        {Phase::failed, false, false, false, "Scan Everything", "Scan Everything needs attention"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        WholeMachineSheetState state{.phase = c.phase};
        state.isStreamingDiscovery = c.streaming;
        state.isProcessingFollowUp = c.followUp;
        state.runCompletedSuccessfully = c.success;
        EXPECT_EQ(wholeMachinePhaseTitle(state), c.title);
        EXPECT_EQ(wholeMachineStripPhaseLabel(state), c.label);
    }
}

TEST(WholeMachineSheetTexts, StripDetailAndProgress)
{
    WholeMachineSheetState granting{.phase = Phase::granting};
    granting.progressCompleted = 3;
    granting.progressTotal = 7;
    EXPECT_EQ(wholeMachineStripDetailText(granting), "Checking access: 3 of 7 drives.");
    EXPECT_DOUBLE_EQ(*wholeMachineStripProgressValue(granting), 3.0 / 7.0);
    // With no total there is no fraction to show, so the result is empty rather than 3 divided by
    // 0.
    granting.progressTotal = 0;
    EXPECT_FALSE(wholeMachineStripProgressValue(granting));

    WholeMachineSheetState adding{.phase = Phase::ingesting};
    // While discovery streams into the ingest, both progress texts are shown, discovery first and
    // each on its own line. The failure counts were never set and print as 0. The strip has no
    // progress value here but does carry a label saying that progress is estimated.
    adding.isStreamingDiscovery = true;
    adding.discoveryProgressText = "Drive 1 of 2: Card";
    adding.ingest.progressText = "12 added.";
    EXPECT_EQ(wholeMachineStripDetailText(adding),
              "Drive 1 of 2: Card\n12 added. 0 failed; 0 membership checks failed.");
    EXPECT_FALSE(wholeMachineStripProgressValue(adding));
    EXPECT_EQ(wholeMachineStripEstimateLabel(adding), "Estimated scan progress");
    // Once streaming ends the discovery text must disappear, although the field still holds it,
    // and the estimate label goes with it. Waiting for the writer is put in front of the ingest
    // text and does not replace it.
    adding.isStreamingDiscovery = false;
    adding.ingest.isWaitingForWriter = true;
    EXPECT_EQ(wholeMachineStripDetailText(adding),
              "Waiting for another catalog writer. 12 added. 0 failed; 0 membership checks failed.");
    EXPECT_FALSE(wholeMachineStripEstimateLabel(adding));

    WholeMachineSheetState done{.phase = Phase::done};
    done.discoveryHeadline = "Found 5.";
    done.discoveryIsPartial = true;
    EXPECT_EQ(wholeMachineStripDetailText(done),
              "Found 5. Partial discovery. Review the choices before starting catalog import.");
    EXPECT_EQ(wholeMachineStripReportButtonTitle(done), "Review Results");

    WholeMachineSheetState selfStarted{.phase = Phase::loading};
    // The note about an unfinished scan comes before the phase's usual text, on a line of its own.
    // In the finished state below the same flag is set, yet the note is left out because nothing
    // is being carried on any more.
    selfStarted.currentRunStartedByItself = true;
    EXPECT_EQ(wholeMachineStripDetailText(selfStarted),
              "This scan was not finished when Ovelmere was last closed. It is carrying on by itself.\n"
              "Looking for mounted drives.");
    WholeMachineSheetState finished{.phase = Phase::finished};
    finished.currentRunStartedByItself = true;
    EXPECT_EQ(wholeMachineStripDetailText(finished), "The Scan Everything report is ready.");
    finished.reportKind = WholeMachineReportKind::results;
    EXPECT_EQ(wholeMachineStripReportButtonTitle(finished), "View Report");

    WholeMachineSheetState stopping{.phase = Phase::discovering};
    EXPECT_TRUE(wholeMachineStripShowsStop(stopping));
    EXPECT_FALSE(wholeMachineStripIsStopping(stopping));
    // Sets the flag of a phase that is not the current one. The strip reports stopping if it sees
    // this flag, whereas wholeMachineStopRequested stays false during discovery until
    // isDiscoveryCancelRequested is set too.
    stopping.ingest.isStopRequested = true;
    EXPECT_TRUE(wholeMachineStripIsStopping(stopping));
    EXPECT_FALSE(wholeMachineStopRequested(stopping));  // the sheet reads the phase's own flag
    stopping.isDiscoveryCancelRequested = true;
    EXPECT_TRUE(wholeMachineStopRequested(stopping));
}

TEST(WholeMachineSheetTexts, GoHelpAndDownloadLabels)
{
    WholeMachineSheetState choosing{.phase = Phase::choosing};
    EXPECT_EQ(wholeMachineGoHelpText(choosing),
              "Scan the selected drives, import the ticked catalogs, and add eligible loose photos and videos. Reuse "
              "available thumbnails and leave cloud-only files online. The report appears after processing.");
    WholeMachineSheetState done{.phase = Phase::done};
    // Consent and a drive with room are both given, so the help text can mention the download. The
    // checks stop at "(about " and leave the size wording to the approximateSizeText lines below.
    done.cloudDownloadConsented = true;
    done.cloudOffer.roots = {{.eligibleCount = 1, .eligibleBytes = 0, .disk = WholeMachineDiskVerdict::room}};
    EXPECT_NE(wholeMachineGoHelpText(done).find("downloading the 1 cloud-only file you ticked (about "), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(wholeMachineDownloadToggleLabel(done.cloudOffer).rfind("Download 1 file (about ", 0), 0u);
    // Only the exact int64_t maximum means an unknown size; one byte less is still formatted as a
    // size, and 0 is a real size as well.
    EXPECT_EQ(approximateSizeText(uint64_t(std::numeric_limits<int64_t>::max())), "size unavailable");
    EXPECT_EQ(approximateSizeText(uint64_t(std::numeric_limits<int64_t>::max()) - 1).rfind("about ", 0), 0u);
    EXPECT_EQ(approximateSizeText(0), "about Zero KB");
    EXPECT_EQ(wholeMachineOfferRowFigure({.eligibleCount = 0}), "None");
    // The follow-up panels are added to the total and then named separately: 2 + 1 gives 3 shown,
    // of which 1 was a follow-up.
    EXPECT_EQ(wholeMachinePermissionPanelText(2, 1),
              "Permission panels shown: 3. 1 of those was a follow-up for a folder the first pick did not reach. The "
              "next time you run Scan Everything, drives that are already granted will not ask again.");
    EXPECT_EQ(wholeMachineTextScale(3), 1.55);
    // A preference of 7 gives 1.1, less than the 1.55 for 3, so the scale does not simply keep
    // growing with the stored number.
    EXPECT_EQ(wholeMachineTextScale(7), 1.1);
    // Screen width and text scale against the question's width.
    EXPECT_EQ(wholeMachineMinimizeQuestionWidth(1000, 1.1), 400);   // sheet 760
    EXPECT_EQ(wholeMachineMinimizeQuestionWidth(1000, 1.55), 400);  // sheet 952
    // The question is 400 wide where the sheet leaves room for it. Here the sheet is 420 and the
    // question comes out 24 narrower, at 396. With no known screen width, as in the next check, it
    // keeps the full 400.
    EXPECT_EQ(wholeMachineMinimizeQuestionWidth(300, 1.1), 396);    // sheet held at 420
    EXPECT_EQ(wholeMachineMinimizeQuestionWidth(std::nullopt, 1.1), 400);
}

TEST(WholeMachineSheetTexts, DriveRowsAndGrantPanel)
{
    WholeMachineVolume volume{.rootPath = "/media/u/Card", .displayName = "Card"};
    EXPECT_EQ(wholeMachineCapacityText(volume), "Size unknown");
    // Free space without a total is not shown, so the text stays "Size unknown". A total without
    // free space is enough for "2 GB".
    volume.availableCapacityBytes = 5;
    EXPECT_EQ(wholeMachineCapacityText(volume), "Size unknown");
    volume.totalCapacityBytes = 2'000'000'000;
    volume.availableCapacityBytes.reset();
    EXPECT_EQ(wholeMachineCapacityText(volume), "2 GB");
    // Zero is a known amount and differs from an empty optional: a full drive must say so instead
    // of dropping the free-space part.
    volume.availableCapacityBytes = 0;
    EXPECT_EQ(wholeMachineCapacityText(volume), "Zero KB free of 2 GB");
    EXPECT_EQ(wholeMachineActivityLine({.kind = WholeMachineDriveActivity::Kind::searched, .catalogs = 1}, volume.kind).text,
              "1 catalog found");
    // Connecting to a network drive carries an estimate of 30 seconds along with its line.
    EXPECT_EQ(wholeMachineActivityLine({.kind = WholeMachineDriveActivity::Kind::connecting}, WholeMachineVolumeKind::network)
                  .estimateSeconds,
              30.0);

    WholeMachineSheetState state{.phase = Phase::choosing};
    state.selectedRoots = {"/media/u/Card"};
    // A selected drive whose last result was notGranted is what brings up the request to grant
    // access again.
    state.results = {{.rootPath = "/media/u/Card", .status = WholeMachineGrantStatus::notGranted}};
    EXPECT_EQ(wholeMachineGrantPanelLines(state),
              std::vector<std::string>{"Grant access again to include drives that could not be read."});
    // The result above is still notGranted, but a drive awaiting its grant changes the wording,
    // and the "again" sentence is not added beside it. Pending cloud folders add a second line
    // that names each by the last part of its path.
    state.rootsAwaitingGrant = {"/media/u/Card"};
    state.cloudFoldersNeedingAccess = {"/home/u/Dropbox", "/home/u/OneDrive"};
    state.cloudFolderRequestPending = true;
    EXPECT_EQ(wholeMachineGrantPanelLines(state),
              (std::vector<std::string>{"Grant access to the remaining drives, or set them to Don't scan before starting.",
                                        "Access is needed for these cloud folders on the startup disk (Dropbox, "
                                        "OneDrive). Decline the folder request to continue with readable sources."}));
}

TEST(WholeMachineSheetTexts, CataloguesFollowTheirDrivesChoice)
{
    WholeMachineSheetState state{.phase = Phase::choosing};
    // "/media/u/Card" is also a plain string prefix of "/media/u/Card2", so a catalog has to be
    // matched to its drive by whole path components. Paths under /home/u belong to "/", the only
    // listed root that contains them.
    state.volumes = {{.rootPath = "/", .kind = WholeMachineVolumeKind::boot},
                     {.rootPath = "/media/u/Card", .kind = WholeMachineVolumeKind::external},
                     {.rootPath = "/media/u/Card2", .kind = WholeMachineVolumeKind::external}};
    state.driveChoices = {{"/", WholeMachineDriveChoice::scanAndLookForCatalogs},
                          {"/media/u/Card", WholeMachineDriveChoice::scan},
                          {"/media/u/Card2", WholeMachineDriveChoice::scanAndLookForCatalogs}};
    using Kind = WholeMachineCatalogueCandidate::Kind;
    state.libraries.candidates = {{.path = "/home/u/a.lrcat", .kind = Kind::lightroomCatalog},
                                  {.path = "/media/u/Card/b.lrcat", .kind = Kind::lightroomCatalog},
                                  {.path = "/media/u/Card2/c.photoslibrary", .kind = Kind::applePhotosLibrary},
                                  {.path = "/home/u/d.aplibrary", .kind = Kind::unsupported, .isEligible = false}};
    // Two catalogs are ticked, but b.lrcat lies on the drive set to "Scan" and is hidden. The
    // summary therefore counts 1 Lightroom catalog. The count reads "1 of 2" because d.aplibrary,
    // though visible, is not eligible and cannot be selected.
    state.libraries.selectedPaths = {"/home/u/a.lrcat", "/media/u/Card/b.lrcat"};
    const auto visible = wholeMachineVisibleCandidates(state);
    ASSERT_EQ(visible.size(), 3u);  // the card set to "Scan" hides its catalog; Card2 is not held by Card
    EXPECT_EQ(wholeMachineCatalogueSummaryText(state), "Selected catalogs: 0 Apple Photos, 1 Lightroom");
    EXPECT_EQ(wholeMachineCatalogueCountText(state), "1 of 2 selected");
    EXPECT_FALSE(wholeMachineSelectAllIsOn(state));
    state.libraries.selectedPaths.insert("/media/u/Card2/c.photoslibrary");
    EXPECT_TRUE(wholeMachineSelectAllIsOn(state));  // whatever the hidden catalog's tick
    // Once discovery is done the drive choices no longer filter the list, so all four candidates
    // come back, including the hidden and the ineligible one.
    state.phase = Phase::done;
    EXPECT_EQ(wholeMachineVisibleCandidates(state).size(), 4u);
    // A failure for a path that is not selected is dropped; "/x" was never ticked.
    EXPECT_EQ(selectedAccessFailures({{"/x", "no"}, {"/home/u/a.lrcat", "locked"}}, state.libraries.selectedPaths),
              (std::map<std::string, std::string>{{"/home/u/a.lrcat", "locked"}}));
}

TEST(WholeMachineReportActions, ProposedNameAndAtomicWrite)
{
    ovelmere::testing::ensureApplication();
    WholeMachineReportActions::copy("THE SCAN FINISHED\n\nevery line");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("THE SCAN FINISHED\n\nevery line"));
    WholeMachineReportActions::copy("");  // no report: nothing changes
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("THE SCAN FINISHED\n\nevery line"));

    const QDate day(2026, 12, 16);
    EXPECT_EQ(WholeMachineReportActions::proposedFileName(WholeMachineReportKind::results, day),
              QStringLiteral("Ovelmere Scan Results 2026-12-16.txt"));
    EXPECT_EQ(WholeMachineReportActions::proposedFileName(WholeMachineReportKind::findings, day),
              QStringLiteral("Ovelmere Scan Report 2026-12-16.txt"));
    // This locale can write dates with its own digits, but the stamp goes into file names and must
    // keep plain ones. The default locale is shared by the whole process, so it is set to C again
    // straight after the check.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(reportDateStamp(day), "2026-12-16");
    QLocale::setDefault(QLocale::c());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    // The result tests false on success and true on failure, as the write to a missing folder
    // shows below. The expected bytes are UTF-8: two for the accented letter and two for the dot.
    EXPECT_FALSE(WholeMachineReportActions::writeReport(path, "caf\u00e9 \u00b7 report"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("caf\xc3\xa9 \xc2\xb7 report"));
    // A folder that does not exist: the failure is reported and nothing is left behind.
    const QString missing = dir.filePath(QStringLiteral("gone/report.txt"));
    EXPECT_TRUE(WholeMachineReportActions::writeReport(missing, "x"));
    EXPECT_FALSE(QFile::exists(missing));
    // Looks for leftovers of both writes: the listing may hold the finished report and no other
    // file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.txt")});
}

TEST(WholeMachineReportActions, SaveProposesTheDatedNameAndWritesTheWholeReport)
{
    ovelmere::testing::ensureApplication();
    QTemporaryDir dir;
    QString proposed;
    // The call to save does not return until its dialog closes, so the code that operates the
    // dialog is queued first and runs inside the dialog's event loop. Capturing by reference works
    // because dir and proposed outlive that call.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            // Records the proposed name before anything is changed, then points the dialog at the
            // temporary folder, so that the report is not written to whatever folder the dialog
            // opened in.
            proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            dialog->setDirectory(dir.path());
            dialog->selectFile(dir.filePath(proposed));
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept, reached through the public base
        }
    });
    WholeMachineReportActions::save(nullptr, WholeMachineReportKind::results, "Ovelmere: Scan Everything Results\nall of it");
    // Called without a date, unlike in the test above, so the stamp should match the one save used
    // for its proposal.
    EXPECT_EQ(proposed, QStringLiteral("Ovelmere Scan Results ") + QString::fromStdString(reportDateStamp()) +
                            QStringLiteral(".txt"));
    QFile saved(dir.filePath(proposed));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("Ovelmere: Scan Everything Results\nall of it"));
}
