/*
 * Checks how editors and background writers are kept from writing over each other. A save first
 * reserves its destination, which also covers the recipe sidecar, and then takes the catalogue,
 * which one holder at a time can have. Paths are compared by a canonical key, so different
 * spellings of a file meet in one reservation. Releasing a reservation frees its names and its
 * hold on the catalogue. The asynchronous calls are run to their end with waitFor, which keeps the
 * event loop going meanwhile.
 */
#include "app/gallery/EditorSaveDestinationCoordinator.h"

#include <fstream>

#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Coordinator = EditorSaveDestinationCoordinator;

Coordinator::ReservationResult reserve(Coordinator& coordinator, const fs::path& path)
{
    return QCoro::waitFor(coordinator.reserve(path.string()));
}

TEST(EditorSavePathIdentity, KeepsLetterCaseApartWhereTheFileSystemDoes)
{
    testing::ensureApplication();
    testing::TempDir dir;
    // On a folder that ignores case the two keys below would rightly be equal, so the test stops
    // here instead of failing for the wrong reason.
    ASSERT_FALSE(EditorSavePathIdentity::folderFoldsCase(dir.path().string()));  // the test folder is on ext4 or tmpfs
    const std::string upper = EditorSavePathIdentity::canonicalKeyNow((dir.path() / "Photo.JPG").string());
    const std::string lower = EditorSavePathIdentity::canonicalKeyNow((dir.path() / "photo.jpg").string());
    EXPECT_NE(upper, lower);
    // Decomposed and precomposed "é" are one key.
    EXPECT_EQ(EditorSavePathIdentity::canonicalKeyNow((dir.path() / "Caf\u00e9.jpg").string()),
              EditorSavePathIdentity::canonicalKeyNow((dir.path() / "Cafe\u0301.jpg").string()));
    // The link is in the folder part and a.jpg is never created, so the key has to resolve the
    // folder even when the file itself doesn't exist yet, as with a new save.
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
    EXPECT_EQ(EditorSavePathIdentity::canonicalKeyNow((dir.path() / "linked" / "a.jpg").string()),
              EditorSavePathIdentity::canonicalKeyNow((dir.path() / "real" / "a.jpg").string()));
}

TEST(EditorSaveDestinationCoordinator, ReservesCaseVariantsApartAndRefusesBusyNames)
{
    testing::ensureApplication();
    testing::TempDir dir;
    Coordinator coordinator;
    const auto upper = reserve(coordinator, dir.path() / "Photo.JPG");
    const auto lower = reserve(coordinator, dir.path() / "photo.jpg");
    ASSERT_TRUE(std::holds_alternative<Coordinator::Reservation>(upper));
    ASSERT_TRUE(std::holds_alternative<Coordinator::Reservation>(lower));
    EXPECT_EQ(std::get<Coordinator::Reservation>(upper).sidecarURL, (dir.path() / "Photo.JPG.ovelmere.json").string());

    // The refusal doesn't depend on who asks: the same coordinator gets a failure for a name it
    // has already given out.
    const auto again = reserve(coordinator, dir.path() / "Photo.JPG");
    ASSERT_TRUE(std::holds_alternative<Coordinator::ReservationFailure>(again));
    EXPECT_EQ(std::get<Coordinator::ReservationFailure>(again).description(),
              "Another editor is already saving Photo.JPG or its recipe sidecar. Choose a different name, or wait for that "
              "save to finish.");

    // The reservation value still exists after this, but it no longer owns anything. Code that
    // kept a copy has to ask stillOwnsDestination before it relies on it.
    coordinator.releaseReservation(std::get<Coordinator::Reservation>(upper));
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
    // The reservation is made through the linked folder, so the cases that name the real folder
    // match only if both paths lead to one key.
    const auto held = reserve(coordinator, dir.path() / "linked" / "Caf\u00e9.jpg");
    ASSERT_TRUE(std::holds_alternative<Coordinator::Reservation>(held));
    const auto reserved = [&](const fs::path& path) { return QCoro::waitFor(coordinator.isDestinationReserved(path.string())); };
    struct Case { const char* name; fs::path path; bool reserved; };
    // The first four paths are spellings of one file and the fifth is its sidecar. The last two
    // differ by accent and by letter case, which must not be folded together.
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
    EXPECT_FALSE(reserved(dir.path() / "real" / "Caf\u00e9.jpg"));
}

TEST(EditorSaveDestinationCoordinator, RefusesLinksAndOpenSources)
{
    testing::ensureApplication();
    testing::TempDir dir;
    Coordinator coordinator;
    { std::ofstream(dir.path() / "target.jpg") << "x"; }
    fs::create_symlink(dir.path() / "target.jpg", dir.path() / "link.jpg");
    const auto linked = reserve(coordinator, dir.path() / "link.jpg");
    ASSERT_TRUE(std::holds_alternative<Coordinator::ReservationFailure>(linked));
    EXPECT_EQ(std::get<Coordinator::ReservationFailure>(linked).kind, Coordinator::ReservationFailure::Kind::symbolicLink);
    // A result of 0 from rfind with start position 0 means that the text begins with this
    // sentence. The rest of the message is left open.
    EXPECT_EQ(std::get<Coordinator::ReservationFailure>(linked).description().rfind("link.jpg is a symbolic link.", 0), 0u);

    // A file that is open as an editor's source can't become the destination of a save, even
    // though no save has reserved it.
    const auto claim = QCoro::waitFor(coordinator.claimSource((dir.path() / "target.jpg").string()));
    ASSERT_TRUE(std::holds_alternative<Coordinator::SourceClaim>(claim));
    const auto used = reserve(coordinator, dir.path() / "target.jpg");
    ASSERT_TRUE(std::holds_alternative<Coordinator::ReservationFailure>(used));
    EXPECT_EQ(std::get<Coordinator::ReservationFailure>(used).kind,
              Coordinator::ReservationFailure::Kind::destinationUsedByOpenEditor);

    // While a save holds the catalogue, no second save and no external writer gets it.
    const auto first = std::get<Coordinator::Reservation>(reserve(coordinator, dir.path() / "a.jpg"));
    const auto second = std::get<Coordinator::Reservation>(reserve(coordinator, dir.path() / "b.jpg"));
    // An empty result means success here, as the call returns the failure if there is one. The
    // external variant below is the other way round: there a false result is the refusal.
    EXPECT_FALSE(coordinator.beginCatalogueMutation(first));
    EXPECT_EQ(coordinator.beginCatalogueMutation(second)->kind, Coordinator::ReservationFailure::Kind::catalogueMutationBusy);
    EXPECT_FALSE(coordinator.beginExternalCatalogueMutation());
    // Nothing ends the first mutation explicitly. Releasing the reservation has to give the
    // catalogue back as well, or the second save would stay locked out.
    coordinator.releaseReservation(first);
    EXPECT_FALSE(coordinator.beginCatalogueMutation(second));
    coordinator.releaseReservation(second);
    EXPECT_EQ(coordinator.beginCatalogueMutation(second)->kind, Coordinator::ReservationFailure::Kind::noLongerActive);
}

// The hand-over of a background writer: it waits while an editor save holds the catalogue, is
// granted once the save ends, and while held keeps out external edits and a second writer; only
// its own token gives it back, and writers that stay busy refuse it at the deadline.
TEST(EditorSaveDestinationCoordinator, DeferredWriterAdmissionWaitsForTheSaveAndIsHeldAlone)
{
    testing::ensureApplication();
    testing::TempDir dir;
    Coordinator coordinator;
    const auto save = std::get<Coordinator::Reservation>(reserve(coordinator, dir.path() / "a.jpg"));
    ASSERT_FALSE(coordinator.beginCatalogueMutation(save));
    // The callback tells whether other writers are busy, so false lets the admission go ahead once
    // the catalogue is free.
    const auto idle = [] { return false; };
    auto waiting = coordinator.acquireDeferredWriterAdmission(idle);
    // The timer can fire because waitFor runs the event loop. The save ends after about 300 ms,
    // and only then can the waiting admission be granted.
    QTimer::singleShot(300, &coordinator, [&] { coordinator.endCatalogueMutation(save); });
    const auto admission = QCoro::waitFor(waiting);
    ASSERT_TRUE(admission);
    EXPECT_FALSE(coordinator.hasCatalogueMutationInProgress()) << "a held admission is no catalogue mutation";
    EXPECT_TRUE(coordinator.hasDeferredWriterAdmission());
    EXPECT_FALSE(coordinator.beginExternalCatalogueMutation());
    // A short deadline keeps the test quick. The first admission is still held when it passes, so
    // the result is empty.
    auto second = coordinator.acquireDeferredWriterAdmission(idle, std::chrono::milliseconds(250));
    EXPECT_FALSE(QCoro::waitFor(second)) << "one admission at a time";

    // The token is a fresh random id that was never given out, so releasing it must leave the real
    // admission in place.
    coordinator.releaseDeferredWriterAdmission({QUuid::createUuid()});
    EXPECT_TRUE(coordinator.hasDeferredWriterAdmission()) << "a stranger's token changes nothing";
    coordinator.releaseDeferredWriterAdmission(*admission);
    EXPECT_FALSE(coordinator.hasDeferredWriterAdmission());

    // Busy writers, or no busy check at all, refuse it at the deadline.
    auto busy = coordinator.acquireDeferredWriterAdmission([] { return true; }, std::chrono::milliseconds(250));
    EXPECT_FALSE(QCoro::waitFor(busy));
    auto unchecked = coordinator.acquireDeferredWriterAdmission({}, std::chrono::milliseconds(250));
    EXPECT_FALSE(QCoro::waitFor(unchecked));
    // The refused attempts must leave nothing behind: an idle writer is admitted straight after
    // them.
    auto granted = coordinator.acquireDeferredWriterAdmission(idle);
    EXPECT_TRUE(QCoro::waitFor(granted));
}

}  // namespace
}  // namespace ovelmere
