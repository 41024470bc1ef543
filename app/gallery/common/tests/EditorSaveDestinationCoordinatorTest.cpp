/*
 * Checks how save destinations are identified and reserved, and who may change the catalogue at a
 * given moment. The first tests compare path keys; the later ones drive a Coordinator through
 * reservations, catalogue mutations and deferred writer admissions. Its asynchronous calls are
 * finished with QCoro::waitFor, which runs an event loop, so timers set beforehand can change the
 * state while a wait is pending. The busy conditions come from callbacks that read local
 * variables, which lets a test switch them on and off.
 */
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Coordinator = EditorSaveDestinationCoordinator;

// Blocks until the reservation is decided. The result is a variant, so callers test for
// Reservation or ReservationFailure before reading it.
Coordinator::ReservationResult reserve(Coordinator& coordinator, const fs::path& path)
{
    return QCoro::waitFor(coordinator.reserve(path.string()));
}

TEST(EditorSavePathIdentity, KeepsLetterCaseApartWhereTheFileSystemDoes)
{
    testing::ensureApplication();
    testing::TempDir dir;
    // A precondition for the rest: on a folder that ignores case the two spellings below would
    // rightly share a key.
    ASSERT_FALSE(EditorSavePathIdentity::folderFoldsCase(dir.path().string()));  // the test folder is on ext4 or tmpfs
    // Neither file is created, here or below, so a key has to be computable for a destination that
    // does not exist yet.
    const std::string upper = EditorSavePathIdentity::canonicalKeyNow((dir.path() / "Photo.JPG").string());
    const std::string lower = EditorSavePathIdentity::canonicalKeyNow((dir.path() / "photo.jpg").string());
    EXPECT_NE(upper, lower);
    // Decomposed and precomposed "é" are one key.
    EXPECT_EQ(EditorSavePathIdentity::canonicalKeyNow((dir.path() / "Caf\u00e9.jpg").string()),
              EditorSavePathIdentity::canonicalKeyNow((dir.path() / "Cafe\u0301.jpg").string()));
    // The folder part of a path is resolved through symbolic links, so a file reached through the
    // link and through the real folder gets one key.
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
    EXPECT_EQ(EditorSavePathIdentity::canonicalKeyNow((dir.path() / "linked" / "a.jpg").string()),
              EditorSavePathIdentity::canonicalKeyNow((dir.path() / "real" / "a.jpg").string()));
}

// Feeds the decision function with file system types directly, so no such file systems have to be
// mounted.
TEST(EditorSavePathIdentity, FoldsCaseWhereTheFileSystemIgnoresItOrCannotBeAsked)
{
    struct Case {
        std::optional<long> type;
        // Decides the answer only for file systems that know such a flag: 0xEF53 appears with both
        // values and gives both answers, while the btrfs row sets it and still keeps case.
        bool casefoldAttribute;
        bool folds;
    };
    const Case cases[] = {
        {std::nullopt, false, true},                   // the statfs question failed
        {0x4d44, false, true},                         // FAT
        {0x2011BAB0, false, true},                     // exFAT
        {static_cast<long>(0xFF534D42), false, true},  // SMB share (cifs)
        {static_cast<long>(0xFE534D42), false, true},  // SMB share (smb2)
        {0xEF53, false, false},                        // ext4
        {0xEF53, true, true},                          // ext4 folder marked case-folding
        {static_cast<long>(0xF2F52010), true, true},   // f2fs folder marked case-folding
        {0x01021994, false, false},                    // tmpfs
        {0x9123683E, true, false},                     // btrfs has no case-folding flag
    };
    // A failure prints the type in decimal, with -1 for the row that has none.
    for (const Case& c : cases)
        EXPECT_EQ(EditorSavePathIdentity::fileSystemFoldsCase(c.type, c.casefoldAttribute), c.folds)
            << (c.type ? *c.type : -1) << " " << c.casefoldAttribute;
}

TEST(EditorSaveDestinationCoordinator, ReservesCaseVariantsApartAndRefusesBusyNames)
{
    testing::ensureApplication();
    testing::TempDir dir;
    Coordinator coordinator;
    // Both reservations are held at the same time, which shows that the two spellings do not
    // collide on a folder that keeps case.
    const auto upper = reserve(coordinator, dir.path() / "Photo.JPG");
    const auto lower = reserve(coordinator, dir.path() / "photo.jpg");
    ASSERT_TRUE(std::holds_alternative<Coordinator::Reservation>(upper));
    ASSERT_TRUE(std::holds_alternative<Coordinator::Reservation>(lower));
    // The sidecar name is the whole file name with a suffix added, extension included, so
    // Photo.JPG and a Photo.png would have different sidecars. The field holds a plain path
    // string.
    EXPECT_EQ(std::get<Coordinator::Reservation>(upper).sidecarURL, (dir.path() / "Photo.JPG.ovelmere.json").string());

    const auto again = reserve(coordinator, dir.path() / "Photo.JPG");
    ASSERT_TRUE(std::holds_alternative<Coordinator::ReservationFailure>(again));
    // Compares the full text because it is shown to the user; it names the file without its
    // folder.
    EXPECT_EQ(std::get<Coordinator::ReservationFailure>(again).description(),
              "Another editor is already saving Photo.JPG or its recipe sidecar. Choose a different name, or wait for that "
              "save to finish.");

    coordinator.releaseReservation(std::get<Coordinator::Reservation>(upper));
    // After the release the old reservation value no longer counts, yet the path can be taken
    // again by a new one, as the next line checks.
    EXPECT_FALSE(coordinator.stillOwnsDestination(std::get<Coordinator::Reservation>(upper)));
    EXPECT_TRUE(std::holds_alternative<Coordinator::Reservation>(reserve(coordinator, dir.path() / "Photo.JPG")));
}

// A reserved destination is found under every spelling of the same file, its sidecar too, and
// only while the reservation holds it.
TEST(EditorSaveDestinationCoordinator, AReservedDestinationIsFoundByItsCanonicalKey)
{
    testing::ensureApplication();
    testing::TempDir dir;
    Coordinator coordinator;
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
    // Reserved through the linked folder on purpose, so that the row with the real folder passes
    // only if keys are compared and not spellings.
    const auto held = reserve(coordinator, dir.path() / "linked" / "Caf\u00e9.jpg");
    ASSERT_TRUE(std::holds_alternative<Coordinator::Reservation>(held));
    const auto reserved = [&](const fs::path& path) { return QCoro::waitFor(coordinator.isDestinationReserved(path.string())); };
    struct Case { const char* name; fs::path path; bool reserved; };
    // The first five rows are the same destination or its sidecar. The last two differ in an
    // accent or in letter case and must stay free, so the key may not fold more than it should.
    const Case cases[] = {
        {"the spelling reserved", dir.path() / "linked" / "Caf\u00e9.jpg", true},
        {"the real folder", dir.path() / "real" / "Caf\u00e9.jpg", true},
        {"decomposed", dir.path() / "real" / "Cafe\u0301.jpg", true},
        {"with a dot folder", dir.path() / "real" / "." / "Caf\u00e9.jpg", true},
        {"the sidecar", dir.path() / "real" / "Caf\u00e9.jpg.ovelmere.json", true},
        {"another name", dir.path() / "real" / "Cafe.jpg", false},
        {"another case on a case-keeping folder", dir.path() / "real" / "CAF\u00c9.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reserved(c.path), c.reserved);
    }
    coordinator.releaseReservation(std::get<Coordinator::Reservation>(held));
    // Asks with a spelling other than the one reserved, so the release has to clear the canonical
    // key as well.
    EXPECT_FALSE(reserved(dir.path() / "real" / "Caf\u00e9.jpg"));
}

TEST(EditorSaveDestinationCoordinator, RefusesLinksAndOpenSources)
{
    testing::ensureApplication();
    testing::TempDir dir;
    Coordinator coordinator;
    { std::ofstream(dir.path() / "target.jpg") << "x"; }
    // The target exists and is an ordinary file, so the refusal is due to the link itself and not
    // to a dangling path.
    fs::create_symlink(dir.path() / "target.jpg", dir.path() / "link.jpg");
    const auto linked = reserve(coordinator, dir.path() / "link.jpg");
    ASSERT_TRUE(std::holds_alternative<Coordinator::ReservationFailure>(linked));
    EXPECT_EQ(std::get<Coordinator::ReservationFailure>(linked).kind, Coordinator::ReservationFailure::Kind::symbolicLink);
    // A position of 0 from rfind means the text starts with this sentence; the wording after it is
    // left open.
    EXPECT_EQ(std::get<Coordinator::ReservationFailure>(linked).description().rfind("link.jpg is a symbolic link.", 0), 0u);

    // An open editor claims the file it reads from, and that claim alone, without any save
    // running, keeps others from choosing the file as a destination.
    const auto claim = QCoro::waitFor(coordinator.claimSource((dir.path() / "target.jpg").string()));
    ASSERT_TRUE(std::holds_alternative<Coordinator::SourceClaim>(claim));
    const auto used = reserve(coordinator, dir.path() / "target.jpg");
    ASSERT_TRUE(std::holds_alternative<Coordinator::ReservationFailure>(used));
    EXPECT_EQ(std::get<Coordinator::ReservationFailure>(used).kind,
              Coordinator::ReservationFailure::Kind::destinationUsedByOpenEditor);

    // While a save holds the catalogue, no second save and no external writer gets it.
    const auto first = std::get<Coordinator::Reservation>(reserve(coordinator, dir.path() / "a.jpg"));
    // Two different destinations can be reserved side by side; only the catalogue is exclusive.
    const auto second = std::get<Coordinator::Reservation>(reserve(coordinator, dir.path() / "b.jpg"));
    // The answer is an optional failure, so empty means granted. This is the reverse of
    // beginExternalCatalogueMutation, whose empty answer means refused.
    EXPECT_FALSE(coordinator.beginCatalogueMutation(first));
    EXPECT_EQ(coordinator.beginCatalogueMutation(second)->kind, Coordinator::ReservationFailure::Kind::catalogueMutationBusy);
    EXPECT_FALSE(coordinator.beginExternalCatalogueMutation());
    // Releasing a reservation also gives back the catalogue it holds, with no separate end call,
    // so the second save gets through on the next line.
    coordinator.releaseReservation(first);
    EXPECT_FALSE(coordinator.beginCatalogueMutation(second));
    coordinator.releaseReservation(second);
    // The failure is noLongerActive and not busy: the catalogue is free by now, but this
    // reservation was released.
    EXPECT_EQ(coordinator.beginCatalogueMutation(second)->kind, Coordinator::ReservationFailure::Kind::noLongerActive);
}

// The hand-over of a background writer: it waits while an editor save holds the catalogue, is
// granted once the save ends, and while held keeps out external edits and a second writer; only
// its own token gives it back.
TEST(EditorSaveDestinationCoordinator, DeferredWriterAdmissionWaitsForTheSaveAndIsHeldAlone)
{
    testing::ensureApplication();
    testing::TempDir dir;
    Coordinator coordinator;
    // The application's check counts a held admission as a busy writer: the asker is tested
    // before it holds one, so it never keeps itself out.
    coordinator.setWritersBusyCheck([&coordinator] { return std::optional(coordinator.hasDeferredWriterAdmission()); });
    const auto save = std::get<Coordinator::Reservation>(reserve(coordinator, dir.path() / "a.jpg"));
    ASSERT_FALSE(coordinator.beginCatalogueMutation(save));
    // The task is kept and not awaited yet, so that the timer below can be set while the save
    // still holds the catalogue.
    auto waiting = coordinator.acquireDeferredWriterAdmission();
    // Fires inside the event loop that waitFor runs below. Without it the wait would last until
    // its deadline.
    QTimer::singleShot(300, &coordinator, [&] { coordinator.endCatalogueMutation(save); });
    const auto admission = QCoro::waitFor(waiting);
    ASSERT_TRUE(admission);
    EXPECT_FALSE(coordinator.hasCatalogueMutationInProgress()) << "a held admission is no catalogue mutation";
    EXPECT_TRUE(coordinator.hasDeferredWriterAdmission());
    EXPECT_FALSE(coordinator.beginExternalCatalogueMutation());
    // The short limit replaces the default one, because this request can end only by running out
    // of time.
    auto second = coordinator.acquireDeferredWriterAdmission(std::nullopt, std::chrono::milliseconds(250));
    EXPECT_FALSE(QCoro::waitFor(second)) << "one admission at a time";

    coordinator.releaseDeferredWriterAdmission({QUuid::createUuid()});
    EXPECT_TRUE(coordinator.hasDeferredWriterAdmission()) << "a stranger's token changes nothing";
    coordinator.releaseDeferredWriterAdmission(*admission);
    EXPECT_FALSE(coordinator.hasDeferredWriterAdmission());
    // Releasing a spent token again must do no harm; the grant that follows shows that the
    // coordinator is still usable.
    coordinator.releaseDeferredWriterAdmission(*admission);
    auto granted = coordinator.acquireDeferredWriterAdmission();
    EXPECT_TRUE(QCoro::waitFor(granted)) << "granted on its first look once nothing is busy";
}

// Each holder of the catalogue, a backup or restore, and a writers' check that is missing or
// answers busy keep a deferred writer waiting until its deadline and refuse an external edit
// at once; once the condition clears, both are granted.
TEST(EditorSaveDestinationCoordinator, EveryBusyWriterKeepsDeferredWritersAndExternalEditsOut)
{
    testing::ensureApplication();
    testing::TempDir dir;
    // The two conditions that the installed callbacks read. writersBusy has three states: true,
    // false, and none for a check that cannot answer, which has to count as busy.
    struct State {
        bool backupOrRestore = false;
        std::optional<bool> writersBusy = false;
    };
    struct Case {
        const char* name;
        // Makes the condition hold and answers how to clear it.
        std::function<std::function<void()>(Coordinator&, State&)> hold;
    };
    const Case cases[] = {
        {"an editor save's catalogue mutation",
         [&dir](Coordinator& c, State&) -> std::function<void()> {
             const auto save = std::get<Coordinator::Reservation>(reserve(c, dir.path() / "a.jpg"));
             EXPECT_FALSE(c.beginCatalogueMutation(save));
             // Captures the reservation by value because this function outlives the lambda that
             // made it. Releasing the reservation ends its catalogue mutation too.
             return [&c, save] { c.releaseReservation(save); };
         }},
        {"an external catalogue mutation",
         [](Coordinator& c, State&) -> std::function<void()> {
             // Can be granted only because the callbacks are installed before hold runs and report
             // nothing busy at that point.
             const auto edit = c.beginExternalCatalogueMutation();
             EXPECT_TRUE(edit);
             return [&c, edit] { c.endExternalCatalogueMutation(*edit); };
         }},
        {"a held deferred admission",
         [](Coordinator& c, State&) -> std::function<void()> {
             const auto held = QCoro::waitFor(c.acquireDeferredWriterAdmission());
             EXPECT_TRUE(held);
             return [&c, held] { c.releaseDeferredWriterAdmission(*held); };
         }},
        {"a backup or restore",
         [](Coordinator&, State& state) -> std::function<void()> {
             state.backupOrRestore = true;
             return [&state] { state.backupOrRestore = false; };
         }},
        {"no writers' check installed yet",
         [](Coordinator&, State& state) -> std::function<void()> {
             // Stands for the missing check by answering none through an installed callback. The
             // coordinator after the loop covers the case where nothing was installed at all.
             state.writersBusy = std::nullopt;
             return [&state] { state.writersBusy = false; };
         }},
        {"a busy writer",
         [](Coordinator&, State& state) -> std::function<void()> {
             state.writersBusy = true;
             return [&state] { state.writersBusy = false; };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh coordinator and state for each row, so a condition left over from one row cannot
        // explain the refusal in the next.
        Coordinator coordinator;
        State state;
        coordinator.setBackupOrRestoreRunning([&state] { return state.backupOrRestore; });
        coordinator.setWritersBusyCheck([&state] { return state.writersBusy; });
        // From here until clear runs, exactly one condition holds, so both refusals below are due
        // to the row under test.
        const std::function<void()> clear = c.hold(coordinator, state);
        auto waiting = coordinator.acquireDeferredWriterAdmission(std::nullopt, std::chrono::milliseconds(250));
        EXPECT_FALSE(QCoro::waitFor(waiting));
        // The external edit does not wait as the deferred writer does: it answers at once, so
        // there is no deadline to pass.
        EXPECT_FALSE(coordinator.beginExternalCatalogueMutation());
        clear();
        const auto edit = coordinator.beginExternalCatalogueMutation();
        ASSERT_TRUE(edit);
        // Has to end before the admission is requested, since an open external edit is itself one
        // of the conditions that keep a deferred writer waiting.
        coordinator.endExternalCatalogueMutation(*edit);
        auto granted = coordinator.acquireDeferredWriterAdmission(std::nullopt, std::chrono::milliseconds(250));
        EXPECT_TRUE(QCoro::waitFor(granted));
    }
    // A coordinator nothing was installed on refuses external edits.
    Coordinator bare;
    EXPECT_FALSE(bare.beginExternalCatalogueMutation());
}

// A writer that gives up, while it waits or before its first look, takes nothing and is no
// refusal: no console line, unlike a wait that reaches its deadline.
TEST(EditorSaveDestinationCoordinator, ACancelledDeferredWaitAnswersNoneWithoutTheRefusalLine)
{
    testing::ensureApplication();
    // Declared before the capture, so it is destroyed after it and the callback never writes to a
    // dead vector.
    std::vector<std::string> lines;
    platform::ScopedLogCapture capture([&lines](const platform::LogMessage& message) {
        if (message.text.starts_with("[writer admission]"))
            lines.push_back(message.text);
    });
    struct Case {
        const char* name;
        bool ownIdlenessTest;  // the form with the caller's test in place of the busy check
        bool busy;
        bool cancelledAtOnce;
    };
    // The third row has nothing busy, so the request would be granted if the cancellation were not
    // looked at first.
    for (const Case& c : {Case{"cancelled while the busy check keeps it waiting", false, true, false},
                          Case{"cancelled while its own test keeps it waiting", true, true, false},
                          Case{"cancelled before its first look, with nothing busy", false, false, true}}) {
        SCOPED_TRACE(c.name);
        Coordinator coordinator;
        bool cancelled = c.cancelledAtOnce;
        // Installed for each row, though the row with its own test passes that test to the acquire
        // call instead.
        coordinator.setWritersBusyCheck([&c] { return std::optional(c.busy); });
        const auto isCancelled = [&cancelled] { return cancelled; };
        // The two overloads differ only in the idleness test; both get the same limit and the same
        // cancellation callback.
        auto waiting = c.ownIdlenessTest
                           ? coordinator.acquireDeferredWriterAdmission(std::nullopt, [&c] { return !c.busy; },
                                                                        Coordinator::kDeferredAdmissionLimit, isCancelled)
                           : coordinator.acquireDeferredWriterAdmission(std::nullopt, Coordinator::kDeferredAdmissionLimit,
                                                                        isCancelled);
        if (!cancelled) {
            // The condition is never true, so this just runs the event loop for 300 ms and gives a
            // wrongly granted or refused wait the time to show itself.
            testing::waitUntil([] { return false; }, 300);
            EXPECT_FALSE(waiting.isReady()) << "still waiting before the cancellation";
            // Changing a plain bool wakes nothing, so the wait can end only because the
            // coordinator asks isCancelled again.
            cancelled = true;
        }
        // Well before its 300 s deadline.
        ASSERT_TRUE(testing::waitUntil([&waiting] { return waiting.isReady(); }, 20000));
        EXPECT_FALSE(QCoro::waitFor(waiting));
        EXPECT_FALSE(coordinator.hasDeferredWriterAdmission());
    }
    // Checked once after the loop, so it covers all three cancelled waits together.
    EXPECT_TRUE(lines.empty());

    Coordinator coordinator;
    coordinator.setWritersBusyCheck([] { return std::optional(true); });
    // The contrast to the rows above: the cancellation callback keeps saying no, so the wait runs
    // into its one-second limit and has to log.
    auto refused = coordinator.acquireDeferredWriterAdmission(std::nullopt, std::chrono::seconds(1), [] { return false; });
    EXPECT_FALSE(QCoro::waitFor(refused));
    // Comparing the whole vector also proves that the refusal is logged once, not at every look,
    // and that the limit appears in the text.
    EXPECT_EQ(lines, std::vector<std::string>{"[writer admission] refused after 1s \u2014 catalogue writers still busy"});
}

// The File Import of chosen items waits on its own idleness test, which leaves its reservation
// out, and gives up at once when its reservation is withdrawn or replaced.
TEST(EditorSaveDestinationCoordinator, AFileImportWaitsOnItsOwnTestAndGivesUpWithItsReservation)
{
    testing::ensureApplication();
    Coordinator coordinator;
    const FileImportReservation own{.token = QUuid::createUuid(), .proposedJobID = QUuid::createUuid()};
    // Asked before any callback is installed, so this line must stay above the set calls.
    EXPECT_FALSE(coordinator.fileImportWritersIdle(own)) << "no check installed counts as busy";
    std::optional<FileImportReservation> held = own;
    bool othersBusy = true;
    coordinator.setHeldFileImportReservation([&held] { return held; });
    // Answers busy for a null token as well, so an idle answer also proves that the asker's own
    // reservation was handed through to the check.
    coordinator.setFileImportWritersBusyCheck(
        [&othersBusy](const FileImportReservation& asking) { return othersBusy || asking.token.isNull(); });
    // The application's general check would count the File Import itself; this form ignores it.
    coordinator.setWritersBusyCheck([] { return std::optional(true); });
    // The caller's test given to each acquire below. It names the reservation that asks, which the
    // general check has no way to learn.
    const auto idle = [&coordinator, own] { return coordinator.fileImportWritersIdle(own); };

    // The general check says busy throughout, so this wait can be granted only if the caller's
    // test is used in its place.
    auto waiting = coordinator.acquireDeferredWriterAdmission(own, idle);
    QTimer::singleShot(300, &coordinator, [&othersBusy] { othersBusy = false; });
    const auto admission = QCoro::waitFor(waiting);
    ASSERT_TRUE(admission);
    // Given back so that the waits in the loop are not held up by this admission, and so that the
    // final check is about them alone.
    coordinator.releaseDeferredWriterAdmission(*admission);

    // Others stay busy from here on, so a wait in the loop can end early only through the change
    // of the held reservation.
    othersBusy = true;
    // The first value is a withdrawn reservation. The second keeps the token and changes only the
    // job ID, so comparing tokens alone would miss the replacement.
    for (const std::optional<FileImportReservation>& now :
         {std::optional<FileImportReservation>{},
          std::optional(FileImportReservation{.token = own.token, .proposedJobID = QUuid::createUuid()})}) {
        // The previous round left the changed value behind; without this reset the second wait
        // would start with its reservation already gone.
        held = own;
        auto refused = coordinator.acquireDeferredWriterAdmission(own, idle);
        // Makes the change 200 ms into the wait, while it is pending; the value is captured as a
        // copy.
        QTimer::singleShot(200, &coordinator, [&held, now] { held = now; });
        // Well before its 300 s deadline.
        ASSERT_TRUE(testing::waitUntil([&refused] { return refused.isReady(); }, 20000));
        EXPECT_FALSE(QCoro::waitFor(refused));
    }
    // Giving up must leave nothing held, or later writers would be kept out by an admission that
    // has no owner.
    EXPECT_FALSE(coordinator.hasDeferredWriterAdmission());
}

}  // namespace
}  // namespace ovelmere
