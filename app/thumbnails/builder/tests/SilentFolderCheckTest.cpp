#include "app/thumbnails/builder/SilentFolderCheck.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/scan/picks/FileImportProbeScheduler.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Kind = OnePhotoAnswer::Kind;
using Verdict = SilentFolderVerdict;

namespace {

// Probes that hang until the test lets them go.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> entered{0};

    OnePhotoAnswer hang()
    {
        ++entered;
        std::unique_lock held(lock);
        changed.wait(held, [this] { return open; });
        return {Kind::opens, 0};
    }
    void release()
    {
        {
            std::lock_guard held(lock);
            open = true;
        }
        changed.notify_all();
    }
};

FileImportPick folderPick(const std::string& path)
{
    return {.itemID = QUuid::createUuid(), .path = path, .kind = FileImportPick::Kind::directory};
}

}  // namespace

TEST(SilentFolderCheck, ErrorsBecomeAnswersAndAnswersBecomeVerdictsWithTheirMessages)
{
    struct Case {
        std::optional<OnePhotoAnswer> answer;
        ThumbnailFileFailure failure;
        Verdict verdict;
        const char* opening;
    };
    const auto folder = [](int error) { return folderAnswer(error); };
    const Case cases[] = {
        {std::nullopt, ThumbnailFileFailure::couldNotBeRead, Verdict::waits,
         "File Import reached the folder /f, but its photo /f/a.jpg did not answer in time. Its photos wait"},
        {OnePhotoAnswer{Kind::timedOut, 0}, ThumbnailFileFailure::couldNotBeRead, Verdict::waits,
         "File Import reached the folder /f, but its photo /f/a.jpg did not answer in time."},
        {OnePhotoAnswer{Kind::deviceGone, ENOTCONN}, ThumbnailFileFailure::couldNotBeRead, Verdict::waits,
         "File Import reached the folder /f, but its drive or connection stopped answering when its photo /f/a.jpg "
         "was opened or read (the system error "},
        {OnePhotoAnswer{Kind::doesNotOpen, ENOENT}, ThumbnailFileFailure::couldNotBeRead, Verdict::setAside,
         "File Import reached the folder /f, and its photo /f/a.jpg still cannot be opened or read (the system error "},
        {folder(EIO), ThumbnailFileFailure::couldNotBeRead, Verdict::waits,
         "File Import reached the folder /f, but it stopped answering when it was read (the system error "},
        {folder(ETIMEDOUT), ThumbnailFileFailure::couldNotBeRead, Verdict::waits,
         "File Import reached the folder /f, but it stopped answering"},
        {folder(EACCES), ThumbnailFileFailure::couldNotBeRead, Verdict::accessMustBeGivenAgain,
         "File Import reached the folder /f, but the system does not let it read the folder with the access it was "
         "given (the system error "},
        {folder(EPERM), ThumbnailFileFailure::couldNotBeRead, Verdict::accessMustBeGivenAgain,
         "File Import reached the folder /f, but the system does not let it read"},
        {folder(ESTALE), ThumbnailFileFailure::couldNotBeRead, Verdict::accessMustBeGivenAgain,
         "File Import can no longer use the access it was given to the folder /f: access to it must be given again."},
        {folder(EDEADLK), ThumbnailFileFailure::couldNotBeRead, Verdict::setAside,
         "File Import reached the folder /f, but the folder is online only"},
        {folder(ENOENT), ThumbnailFileFailure::couldNotBeRead, Verdict::setAside,
         "File Import reached the folder /f, but could not read it (the system error "},
        {OnePhotoAnswer{Kind::opens, 0}, ThumbnailFileFailure::noAccess, Verdict::tryAgain,
         "File Import can open a photo in the folder /f (/f/a.jpg) with the access it was given, but this pass could "
         "not reach its photos."},
        {OnePhotoAnswer{Kind::opens, 0}, ThumbnailFileFailure::couldNotBeRead, Verdict::setAside,
         "File Import can open a photo in the folder /f (/f/a.jpg) and read its first bytes, so the folder answers, "
         "but this pass could not read that photo."},
        {OnePhotoAnswer{Kind::opens, 0}, ThumbnailFileFailure::stateNotSettled, Verdict::setAside,
         "File Import can open a photo in the folder /f (/f/a.jpg) and read its first bytes, so the folder answers, "
         "but this pass could not settle what that photo is."},
        {OnePhotoAnswer{Kind::opens, 0}, ThumbnailFileFailure::fileMissing, Verdict::setAside,
         "File Import can open a photo in the folder /f (/f/a.jpg) and read its first bytes, so the folder answers. "
         "Its photos that could not be reached stay set aside"},
        {OnePhotoAnswer{Kind::onlyInCloud, 0}, ThumbnailFileFailure::couldNotBeRead, Verdict::setAside,
         "File Import reached the folder /f, but its photo /f/a.jpg is online only"},
        {OnePhotoAnswer{Kind::notAFile, 0}, ThumbnailFileFailure::couldNotBeRead, Verdict::setAside,
         "File Import reached the folder /f, and what is at its photo's path /f/a.jpg is not a file."},
        {OnePhotoAnswer{Kind::noBytes, 0}, ThumbnailFileFailure::couldNotBeRead, Verdict::setAside,
         "File Import reached the folder /f, and its photo /f/a.jpg opens but gives no bytes although it is not empty."},
        {OnePhotoAnswer{Kind::notUnderFolder, 0}, ThumbnailFileFailure::couldNotBeRead, Verdict::notChecked,
         "File Import could not check the folder /f: its photo /f/a.jpg is not inside it, so nothing was learned."},
        {OnePhotoAnswer{Kind::checkNotMade, 0}, ThumbnailFileFailure::couldNotBeRead, Verdict::notChecked,
         "File Import could not check the folder /f: the system would not let it turn downloads off"},
        {OnePhotoAnswer{Kind::notTried, 0}, ThumbnailFileFailure::couldNotBeRead, Verdict::waits,
         "File Import reached the folder /f, but could not check its photo /f/a.jpg yet, because other photo checks "
         "were still waiting for their drives."},
    };
    for (const Case& c : cases) {
        const SilentFolderJudgement judged = silentFolderVerdict(c.answer, c.failure, "/f", "/f/a.jpg");
        SCOPED_TRACE(judged.message);
        EXPECT_EQ(judged.verdict, c.verdict);
        EXPECT_TRUE(judged.message.starts_with(c.opening));
    }
    // The error detail names the number the system gave, by its symbolic name's value here.
    EXPECT_NE(silentFolderVerdict(OnePhotoAnswer{Kind::deviceGone, ENOTCONN}, ThumbnailFileFailure::couldNotBeRead, "/f",
                                  "/f/a.jpg")
                  .message.find("(the system error " + std::to_string(ENOTCONN) + ")."),
              std::string::npos);
    EXPECT_EQ(errorDetail(0), "");
    struct FolderCase { int error; Kind kind; };
    const FolderCase folders[] = {{EIO, Kind::folderStoppedAnswering}, {ENXIO, Kind::folderStoppedAnswering},
                                  {ENODEV, Kind::folderStoppedAnswering}, {ENOTCONN, Kind::folderStoppedAnswering},
                                  {ETIMEDOUT, Kind::folderStoppedAnswering}, {EPERM, Kind::folderRefused},
                                  {EACCES, Kind::folderRefused}, {EDEADLK, Kind::folderOnlyInCloud},
                                  {ESTALE, Kind::folderChanged}, {ENOENT, Kind::folderUnreadable},
                                  // a dropped share or a passing shortage waits, as a folder that stopped answering
                                  {EHOSTDOWN, Kind::folderStoppedAnswering}, {ECONNRESET, Kind::folderStoppedAnswering},
                                  {ENETUNREACH, Kind::folderStoppedAnswering}, {EMFILE, Kind::folderStoppedAnswering},
                                  {ENOMEM, Kind::folderStoppedAnswering}, {EKEYEXPIRED, Kind::folderStoppedAnswering},
                                  {ENOBUFS, Kind::folderStoppedAnswering}, {ENOTDIR, Kind::folderUnreadable}};
    for (const FolderCase& c : folders) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(folderAnswer(c.error).kind, c.kind);
    }
    // A photo's own open or read: a share that dropped after its folder opened waits too, and
    // so does a photo a passing shortage kept from answering.
    struct PhotoCase { int error; OnePhotoAnswer opened; OnePhotoAnswer read; };
    const PhotoCase photos[] = {
        {ENOTCONN, {Kind::deviceGone, ENOTCONN}, {Kind::deviceGone, ENOTCONN}},
        {EHOSTDOWN, {Kind::deviceGone, EHOSTDOWN}, {Kind::deviceGone, EHOSTDOWN}},
        {ECONNRESET, {Kind::deviceGone, ECONNRESET}, {Kind::deviceGone, ECONNRESET}},
        {EMFILE, {Kind::timedOut, 0}, {Kind::timedOut, 0}},
        {ENOMEM, {Kind::timedOut, 0}, {Kind::timedOut, 0}},
        {EDEADLK, {Kind::onlyInCloud, 0}, {Kind::onlyInCloud, 0}},
        {EAGAIN, {Kind::timedOut, 0}, {Kind::onlyInCloud, 0}},
        {ETIMEDOUT, {Kind::timedOut, 0}, {Kind::timedOut, 0}},
        {EIO, {Kind::doesNotOpen, EIO}, {Kind::doesNotOpen, EIO}},
        {ENOENT, {Kind::doesNotOpen, ENOENT}, {Kind::doesNotOpen, ENOENT}},
    };
    for (const PhotoCase& c : photos) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(photoOpenFailure(c.error), c.opened);
        EXPECT_EQ(photoReadFailure(c.error), c.read);
    }
    for (const int error : {EHOSTDOWN, EMFILE}) {
        EXPECT_EQ(silentFolderVerdict(photoOpenFailure(error), ThumbnailFileFailure::couldNotBeRead, "/f", "/f/a.jpg").verdict,
                  Verdict::waits);
    }
}

TEST(SilentFolderCheck, APhotoIsOpenedBelowItsFolderWithoutFollowingAnyLink)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const auto root = folders.root() / "Card";
    std::filesystem::create_directories(root / "DCIM" / "sub");
    std::ofstream(root / "DCIM" / "bytes.jpg") << "0123456789abcdefXYZ";
    std::ofstream(root / "DCIM" / "empty.jpg");
    std::filesystem::create_symlink(root / "DCIM", root / "linked");
    std::filesystem::create_symlink(root / "DCIM" / "bytes.jpg", root / "DCIM" / "link.jpg");
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    struct Case { const char* name; Kind kind; int error; };
    const Case cases[] = {
        {"DCIM/bytes.jpg", Kind::opens, 0},
        {"DCIM/empty.jpg", Kind::opens, 0},
        {"DCIM/sub", Kind::notAFile, 0},
        {"DCIM/gone.jpg", Kind::doesNotOpen, ENOENT},
        {"DCIM/link.jpg", Kind::doesNotOpen, ELOOP},
        {"linked/bytes.jpg", Kind::doesNotOpen, ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(photoAnswer(folder, c.name), (OnePhotoAnswer{c.kind, c.error}));
    }
    ::close(folder);

    const FileImportPick pick = folderPick((root / "DCIM").string() + "/");
    EXPECT_EQ(checkPhotoInFolder(pick, "bytes.jpg").kind, Kind::opens);
    EXPECT_EQ(checkPhotoInFolder(folderPick((root / "Gone").string()), "a.jpg"), folderAnswer(ENOENT));
}

TEST(SilentFolderCheck, ThePhotoMustLieInsideTheFolderByWholeComponents)
{
    struct Case { const char* folder; const char* photo; std::optional<std::string> relative; };
    const Case cases[] = {
        {"/a/Photos/", "/a/Photos/2024/x.jpg", "2024/x.jpg"},
        {"/a/Photos", "/a/Photos/x.jpg", "x.jpg"},
        {"/a/Photos", "/a/Photos", std::nullopt},
        {"/a/Photos", "/a/Photos/", std::nullopt},
        {"/a/Photos", "/a/Photos Backup/x.jpg", std::nullopt},
        {"/", "/x.jpg", "x.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " in " + c.folder);
        EXPECT_EQ(relativePathUnderFolder(c.folder, c.photo), c.relative);
    }
    EXPECT_EQ(relativePathUnderFolder("/a", std::string("/a/x\0y.jpg", 10)), std::nullopt);
}

TEST(SilentFolderCheck, HungProbesKeepTheirSlotsUntilTheyReturn)
{
    ovelmere::testing::ensureCoreApplication();
    SilentPhotoSlots pool;
    Gate gate;
    const auto hung = [&gate](FileImportPick, std::string) { return gate.hang(); };
    const auto limit = std::chrono::milliseconds(400);

    // Five silent folders on one dead share: four probes start, the fifth waits its limit for a
    // slot and is answered notTried.
    std::vector<QCoro::Task<std::optional<OnePhotoAnswer>>> probes;
    for (int index = 0; index < 5; ++index) {
        const std::string folder = "/share/f" + std::to_string(index);
        probes.push_back(probeSilentPhoto(pool, folderPick(folder), folder + "/a.jpg", hung, limit, {}));
    }
    std::vector<std::optional<OnePhotoAnswer>> answers;
    for (auto& probe : probes)
        answers.push_back(QCoro::waitFor(std::move(probe)));
    EXPECT_EQ(gate.entered.load(), 4);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(answers[index], std::nullopt) << "a probe past its limit has no answer";
    EXPECT_EQ(answers[4], (OnePhotoAnswer{Kind::notTried, 0}));
    EXPECT_EQ(pool.overdue(), 4);
    EXPECT_EQ(pool.used(), 4) << "the hung probes keep their slots";

    // A later check finds no slot while the four still hang, and no fifth thread hangs with them.
    const auto answering = [](FileImportPick, std::string) { return OnePhotoAnswer{Kind::noBytes, 0}; };
    EXPECT_EQ(QCoro::waitFor(probeSilentPhoto(pool, folderPick("/later"), "/later/a.jpg", answering, limit, {})),
              (OnePhotoAnswer{Kind::notTried, 0}));
    EXPECT_EQ(gate.entered.load(), 4);
    gate.release();
    QElapsedTimer timer;
    timer.start();
    while (pool.overdue() > 0 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(pool.overdue(), 0);
    EXPECT_EQ(pool.used(), 0) << "each slot went back when its probe returned";
    EXPECT_EQ(QCoro::waitFor(probeSilentPhoto(pool, folderPick("/later"), "/later/a.jpg", answering, limit, {})),
              (OnePhotoAnswer{Kind::noBytes, 0}));
}

TEST(SilentFolderCheck, AReleasedSlotPassesToTheOldestWaiterAndCancelledWaitersLeave)
{
    ovelmere::testing::ensureCoreApplication();
    SilentPhotoSlots pool;
    for (int index = 0; index < 4; ++index)
        ASSERT_TRUE(QCoro::waitFor(pool.acquire(std::chrono::milliseconds(10))));
    EXPECT_FALSE(QCoro::waitFor(pool.acquire(std::chrono::milliseconds(20)))) << "no slot within the limit";
    EXPECT_EQ(pool.waiting(), 0u);

    auto cancel = std::make_shared<AdmissionCancellationToken>();
    auto cancelled = pool.acquire(std::chrono::seconds(5), cancel);
    auto waiting = pool.acquire(std::chrono::seconds(5));
    EXPECT_EQ(pool.waiting(), 2u);
    cancel->cancel();
    EXPECT_FALSE(QCoro::waitFor(std::move(cancelled)));
    EXPECT_EQ(pool.waiting(), 1u);
    pool.release();
    EXPECT_TRUE(QCoro::waitFor(std::move(waiting)));
    EXPECT_EQ(pool.used(), 4) << "the slot passed over without being counted again";
    for (int index = 0; index < 4; ++index)
        pool.release();
    EXPECT_EQ(pool.used(), 0);
}

// A silent folder's access is asked for first, through the File Import probe: a folder that
// does not open on a drive still there is judged by its errno, one on a drive that is gone waits,
// one whose access no longer holds must be given access again, none of them probed; with the
// access its photo is probed, and a photo outside its folder is not.
TEST(SilentFolderCheck, TheFolderAccessIsAskedForFirstAndAFolderThatDoesNotOpenAnswersByItsErrno)
{
    ovelmere::testing::ensureCoreApplication();
    ovelmere::testing::TempDir dir;
    const std::string there = (dir.path() / "there").string();
    const std::string missing = (dir.path() / "missing").string();
    std::filesystem::create_directories(there);
    const std::string W = "Its photos wait for it, as they would for a drive that is not connected.";
    const std::string S = "Its photos that could not be reached stay set aside, one by one, and do not hold the job.";
    const std::string F = "/share/f";
    using R = FileImportProbeResult;
    struct Case {
        const char* name;
        std::string folder;
        std::optional<std::string> volumeRoot;
        std::optional<FileImportProbeOutcome> probed;  // what the folder's open gave; none: the real open
        Verdict verdict;
        std::string message;
        bool photoChecked = false;
        std::string photo{};  // none: "a.jpg" in the folder
    };
    const Case cases[] = {
        {"refused", F, {}, FileImportProbeOutcome{.openError = EACCES}, Verdict::accessMustBeGivenAgain,
         "File Import reached the folder " + F + ", but the system does not let it read the folder with the access it "
         "was given (the system error 13): access to it must be given again. Until then its photos that could not be "
         "reached stay set aside."},
        {"vanished", missing, {}, {}, Verdict::setAside,
         "File Import reached the folder " + missing + ", but could not read it (the system error 2). " + S},
        {"stopped answering", F, {}, FileImportProbeOutcome{.openError = EIO}, Verdict::waits,
         "File Import reached the folder " + F + ", but it stopped answering when it was read (the system error 5). " + W},
        {"online only", F, {}, FileImportProbeOutcome{.openError = EDEADLK}, Verdict::setAside,
         "File Import reached the folder " + F + ", but the folder is online only: its contents are with a cloud "
         "service, and File Import does not download anything by itself. " + S},
        {"its drive unplugged", missing, "/media/ovelmere-unplugged-drive", {}, Verdict::waits,
         "File Import could not reach the folder " + missing + ". " + W},
        {"another item in its place", F, {}, FileImportProbeOutcome{.result = R::needsReselection},
         Verdict::accessMustBeGivenAgain,
         "File Import can no longer use the access it was given to the folder " + F +
             ": access to it must be given again. Until then its photos that could not be reached stay set aside."},
        {"reachable", there, {}, {}, Verdict::setAside,
         "File Import reached the folder " + there + ", and its photo " + there + "/a.jpg opens but gives no bytes "
         "although it is not empty. " + S,
         true},
        {"photo outside it", there, {}, {}, Verdict::notChecked,
         "File Import could not check the folder " + there + ": its photo /elsewhere/a.jpg is not inside it, so "
         "nothing was learned. Its photos that could not be reached stay set aside.",
         false, "/elsewhere/a.jpg"},
        {"photo outside a folder whose drive is gone", missing, "/media/ovelmere-unplugged-drive", {}, Verdict::waits,
         "File Import could not reach the folder " + missing + ". " + W, false, "/elsewhere/a.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentPhotoSlots pool;
        const auto scheduler = std::make_shared<FileImportProbeScheduler>();
        FileImportPick pick = folderPick(c.folder);
        pick.volumeRoot = c.volumeRoot;
        const std::string photo = c.photo.empty() ? c.folder + "/a.jpg" : c.photo;
        int asked = 0;
        int probed = 0;
        const FileImportProbe access = [&](FileImportPick asking, std::shared_ptr<FileImportScopedPick> scope) {
            ++asked;
            FileImportProbes::RunOptions options{.scheduler = scheduler};
            if (c.probed)
                options.body = [outcome = *c.probed](const FileImportPick&, const std::shared_ptr<FileImportScopedPick>&) {
                    return outcome;
                };
            return FileImportProbes::run(std::move(asking), std::move(scope), std::move(options));
        };
        const auto probe = [&](FileImportPick, std::string relative) {
            ++probed;
            EXPECT_EQ(relative, "a.jpg");
            return OnePhotoAnswer{Kind::noBytes, 0};
        };
        const SilentFolderJudgement judgement =
            QCoro::waitFor(judgeSilentFolder(access, pool, pick, photo, ThumbnailFileFailure::couldNotBeRead, probe,
                                             std::chrono::seconds(5), std::make_shared<AdmissionCancellationToken>()));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(probed, c.photoChecked ? 1 : 0);
        EXPECT_EQ(judgement.verdict, c.verdict);
        EXPECT_EQ(judgement.message, c.message);
        EXPECT_EQ(pool.used(), 0);
    }
}

namespace {

FileImportThumbnailProof::SilentFolder silentFolder(const std::string& folder)
{
    return {.pick = folderPick(folder), .path = folder + "/a.jpg", .reason = ThumbnailFileFailure::couldNotBeRead};
}

const FileImportProbe reachable = [](FileImportPick, std::shared_ptr<FileImportScopedPick>)
    -> QCoro::Task<FileImportProbeAnswer> { co_return FileImportProbeAnswer{.result = FileImportProbeResult::ready}; };

// Runs the main thread's pending events a bounded number of times, until `done` holds. No
// thread is needed for anything it waits for.
template <typename Done>
bool settlesFromEvents(Done done)
{
    for (int round = 0; round < 1000 && !done(); ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

}  // namespace

TEST(SilentFolderCheck, EveryFolderIsCheckedAtOnceAndAnsweredInItsOrder)
{
    ovelmere::testing::ensureCoreApplication();
    SilentPhotoSlots pool;
    Gate gate;
    // The first folder's photo hangs until the second has answered.
    const auto probe = [&gate](FileImportPick pick, std::string) {
        return pick.path == "/share/first" ? gate.hang() : OnePhotoAnswer{Kind::noBytes, 0};
    };
    auto judging = judgeSilentFolders({silentFolder("/share/first"), silentFolder("/share/second")}, reachable, pool,
                                      probe, std::chrono::minutes(10), std::make_shared<AdmissionCancellationToken>(),
                                      std::make_shared<AdmissionCancellationToken>());
    QElapsedTimer timer;
    timer.start();
    while ((gate.entered.load() < 1 || pool.used() > 1) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(pool.used(), 1) << "the second folder was checked while the first still hung";
    gate.release();
    const std::optional<std::vector<SilentFolderJudgement>> judgements = QCoro::waitFor(std::move(judging));
    ASSERT_TRUE(judgements);
    ASSERT_EQ(judgements->size(), 2u);
    EXPECT_EQ((*judgements)[0].verdict, Verdict::setAside);
    EXPECT_TRUE((*judgements)[0].message.starts_with("File Import can open a photo in the folder /share/first"));
    EXPECT_TRUE((*judgements)[1].message.starts_with("File Import reached the folder /share/second, and its photo "
                                                     "/share/second/a.jpg opens but gives no bytes"));
}

// A stop while one folder's access hangs, one probe hangs and another folder waits for the only
// slot: the empty answer comes while both are still held, the waiter leaves, and the hung probe
// keeps its slot until it returns.
TEST(SilentFolderCheck, AStopEndsTheChecksAtOnceWhileAHungProbeKeepsItsSlot)
{
    ovelmere::testing::ensureCoreApplication();
    SilentPhotoSlots pool(1);
    Gate gate;
    const auto hung = [&gate](FileImportPick, std::string) { return gate.hang(); };
    QTimer accessHeld;  // the first folder's access answers once this fires
    accessHeld.setSingleShot(true);
    const FileImportProbe access = [&accessHeld](FileImportPick pick, std::shared_ptr<FileImportScopedPick>)
        -> QCoro::Task<FileImportProbeAnswer> {
        if (pick.path == "/share/first")
            co_await qCoro(&accessHeld, &QTimer::timeout);
        co_return FileImportProbeAnswer{.result = FileImportProbeResult::ready};
    };
    auto cancel = std::make_shared<AdmissionCancellationToken>();
    auto stop = std::make_shared<AdmissionCancellationToken>();
    auto judging = judgeSilentFolders(
        {silentFolder("/share/first"), silentFolder("/share/second"), silentFolder("/share/third")}, access, pool, hung,
        std::chrono::minutes(10), cancel, stop);
    QElapsedTimer timer;
    timer.start();
    while ((gate.entered.load() < 1 || pool.waiting() < 1) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(gate.entered.load(), 1);
    ASSERT_EQ(pool.waiting(), 1u);

    stop->cancel();
    EXPECT_TRUE(settlesFromEvents([&] { return judging.isReady(); })) << "the stop waited for a held check";
    EXPECT_TRUE(cancel->isCancelled());
    EXPECT_EQ(pool.waiting(), 0u) << "the folder waiting for a slot left";
    EXPECT_TRUE(settlesFromEvents([&] { return pool.overdue() == 1; })) << "the held probe's check was not cancelled";
    EXPECT_EQ(pool.used(), 1) << "the held probe keeps its slot";
    accessHeld.start(0);
    gate.release();
    EXPECT_EQ(QCoro::waitFor(std::move(judging)), std::nullopt);
    timer.restart();
    while ((pool.overdue() > 0 || accessHeld.isActive()) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(pool.used(), 0) << "the slot went back when the probe returned";
    EXPECT_EQ(gate.entered.load(), 1) << "a folder whose access came after the stop was probed";

    // A stop that came before the checks: nothing is asked.
    auto stopped = std::make_shared<AdmissionCancellationToken>();
    stopped->cancel();
    int asked = 0;
    const FileImportProbe counted = [&asked](FileImportPick, std::shared_ptr<FileImportScopedPick>)
        -> QCoro::Task<FileImportProbeAnswer> {
        ++asked;
        co_return FileImportProbeAnswer{.result = FileImportProbeResult::ready};
    };
    EXPECT_EQ(QCoro::waitFor(judgeSilentFolders({silentFolder("/share/first")}, counted, pool, hung,
                                                std::chrono::minutes(10), std::make_shared<AdmissionCancellationToken>(),
                                                stopped)),
              std::nullopt);
    EXPECT_EQ(asked, 0);
}
