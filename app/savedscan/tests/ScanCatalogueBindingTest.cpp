/*
 * Drives a ScanCatalogueBinding against a scripted core, with the barrier file in a temporary
 * folder. A test sets the pair of incarnation and file that the core reports, and may leave a
 * barrier behind, before bootstrap either binds the pair or keeps saved scans shut. After that a
 * scan is admitted, confirmed and released, while a replacement begins by writing a barrier and
 * ends by being abandoned or settled. The fake core logs its calls, so tests can also tell when
 * the binding decided without asking it.
 */
#include "app/savedscan/ScanCatalogueBinding.h"

#include <deque>
#include <fstream>
#include <memory>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "platform/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace ovelmere;
namespace Barriers = ovelmere::ScanCatalogueInvalidationFile;
using Result = coreapi::CatalogueIncarnationResult;

namespace {

// A scripted core: `live` answers the current pair; rotations answer `rotated` and make it live.
struct FakeCore {
    Result live{.incarnation = "inc-1", .fileIdentity = "file-1"};
    // When absent, a rotation answers the live pair unchanged.
    std::optional<Result> rotated{};
    bool suspend = false;  // the current-pair call waits a few milliseconds
    // Calls in the order they were made, with their arguments, so that tests can compare them as
    // text.
    std::vector<std::string> calls{};
};

// The shared pointer is taken by value so that the coroutine frame keeps the core alive while it
// is suspended.
QCoro::Task<Result> answerCurrent(std::shared_ptr<FakeCore> core)
{
    core->calls.push_back("current");
    // The pause gives tests a moment in which the call is under way and the binding can be
    // cancelled or destroyed.
    if (core->suspend)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    Result answer = core->live;  // a copy: QCoro moves from an lvalue given to co_return
    co_return answer;
}

QCoro::Task<Result> answerRotation(std::shared_ptr<FakeCore> core, std::string call)
{
    core->calls.push_back(std::move(call));
    // A rotation that reports an error leaves the live pair as it was.
    if (core->rotated && !core->rotated->error)
        core->live = *core->rotated;
    Result answer = core->rotated.value_or(core->live);
    co_return answer;
}

CatalogueIncarnationCalls fakeCalls(const std::shared_ptr<FakeCore>& core)
{
    // The logged text leaves out the unnamed arguments, so a test that compares it says nothing
    // about them.
    return CatalogueIncarnationCalls{
        .current = [core] { return answerCurrent(core); },
        .rotate = [core](std::string expected) { return answerRotation(core, "rotate " + expected); },
        .restore = [core](std::string installed, std::string staged, std::optional<std::string>, std::string) {
            return answerRotation(core, "restore " + installed + " " + staged);
        },
        .rotateAdditive = [core](std::string incarnation, std::string file, std::string) {
            return answerRotation(core, "additive " + incarnation + " " + file);
        },
    };
}

class SavedScanBinding : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "ScanCatalogueBindingTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    std::unique_ptr<ScanCatalogueBinding> makeBinding()
    {
        // The callback reads the flag at each call, so a test can turn a backup on after the
        // binding is made.
        return std::make_unique<ScanCatalogueBinding>(barrierPath, registry, fakeCalls(core),
                                                      [this] { return backupRunning; });
    }

    std::unique_ptr<ScanCatalogueBinding> bootstrapped()
    {
        // The bootstrap result isn't checked here, because several tests want one that fails.
        auto binding = makeBinding();
        QCoro::waitFor(binding->bootstrap());
        return binding;
    }

    void writeBarrier(const std::string& reason, ScanCatalogueBindingValue prior,
                      std::optional<std::string> staged = std::nullopt)
    {
        // The schema follows from the staged file: 2 when there is one, 1 otherwise. An ASSERT in
        // a helper returns from the helper alone, and the calling test runs on.
        ASSERT_FALSE(Barriers::write({.schemaVersion = staged ? 2 : 1, .operationID = QUuid::createUuid(),
                                      .reason = reason, .priorBinding = prior, .stagedFileIdentity = staged},
                                     barrierPath));
    }

    static std::string errorOf(const std::optional<ScanCatalogueBinding::BindingError>& error)
    {
        // No error becomes "(none)", so a failed comparison prints readable text and an absent
        // optional is never read.
        return error ? error->description() : std::string("(none)");
    }

    ovelmere::testing::TempDir folder;
    // The "data" folder doesn't exist yet, so writing a barrier has to create it.
    fs::path barrierPath = folder / "data" / Barriers::kFileName;
    // Shared with the bindings, which the tests hold as locals, so it outlives them.
    CatalogueBindingRegistry registry;
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    bool backupRunning = false;
    // The same pair a new FakeCore reports, and so the one bound when a test changes nothing.
    const ScanCatalogueBindingValue first{.incarnation = "inc-1", .fileIdentity = "file-1"};
};

}  // namespace

TEST_F(SavedScanBinding, BootstrapBindsTheLivePairAndFillsTheRegistry)
{
    auto binding = makeBinding();
    // Before bootstrap the binding counts as unavailable, even though the core has a good pair.
    EXPECT_EQ(errorOf(binding->ensureAvailable()),
              "Saved scan catalog binding is unavailable while reset or restore is pending.");
    QCoro::waitFor(binding->bootstrap());
    EXPECT_EQ(binding->baseline(), first);
    EXPECT_EQ(registry.baseline(), first);
    EXPECT_FALSE(registry.isInvalidating());
    EXPECT_FALSE(binding->lastFailure());
    EXPECT_EQ(binding->currentBinding(), first);

    // A second bootstrap must not follow the core to another catalogue, or scans admitted for the
    // first pair would silently belong to a different one.
    core->live = {.incarnation = "other", .fileIdentity = "file-9"};
    QCoro::waitFor(binding->bootstrap());  // already bound: nothing changes
    EXPECT_EQ(binding->baseline(), first);
}

TEST_F(SavedScanBinding, CoreErrorsAndEmptyAnswersLeaveItUnavailable)
{
    // The file identity comes with the error and is kept apart from the baseline, so that a reset
    // can still name the file it replaces.
    core->live = {.incarnation = "", .fileIdentity = "file-1", .error = "The catalog is not open."};
    ::testing::internal::CaptureStdout();
    auto binding = bootstrapped();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Saved scan binding unavailable: The catalog is not open.\n");
    EXPECT_FALSE(binding->baseline());
    EXPECT_EQ(binding->recoveryFileIdentity(), "file-1");
    // A core error alone is no pending replacement: without a barrier the binding is unavailable
    // but not invalidating.
    EXPECT_FALSE(binding->isInvalidating());
    const auto admission = QCoro::waitFor(binding->admitSavedScan(std::nullopt));
    // Admission repeats the stored reason instead of a general message.
    EXPECT_EQ(errorOf(admission.error), "The catalog is not open.");

    // An empty incarnation is refused even when the core reports no error.
    core->live = {.incarnation = "", .fileIdentity = "file-1"};
    ::testing::internal::CaptureStdout();
    auto empty = bootstrapped();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(empty->lastFailure(), "Catalog owner returned no saved-scan authority.");
}

TEST_F(SavedScanBinding, LaunchSettlesEachKindOfBarrier)
{
    struct Case {
        const char* name;
        std::string reason;
        std::optional<std::string> staged;
        Result liveAtLaunch;
        Result rotated;
        std::string call;               // the core call that settles it
        std::optional<std::string> failure;  // absent: settled
    };
    // The barrier's prior pair is inc-1 and file-1 throughout. A reset needs the live file to
    // differ from file-1, and a staged restore needs it to be the staged file-3; otherwise the
    // core isn't asked to rotate. An additive restore is the reverse: the file must still be
    // file-1 after the rotation. A rotation that answers inc-1 again is refused too, since old
    // scans would still match it.
    const Case cases[] = {
        {"reset after the file was replaced", "reset", std::nullopt, {"inc-1", "file-2"}, {"inc-2", "file-2"},
         "rotate inc-1", std::nullopt},
        {"reset not yet carried out", "reset", std::nullopt, {"inc-1", "file-1"}, {"inc-2", "file-1"}, "",
         "Catalog replacement has not settled. Saved scans remain unavailable."},
        {"staged full restore", "full restore", "file-3", {"inc-9", "file-3"}, {"inc-10", "file-3"},
         "restore inc-9 file-3", std::nullopt},
        {"staged restore installed another file", "full restore", "file-3", {"inc-9", "file-4"}, {"inc-10", "file-4"},
         "", "The installed catalog does not match the verified restore snapshot. Saved scans remain unavailable."},
        {"restore repeating the prior incarnation", "full restore", "file-3", {"inc-9", "file-3"}, {"inc-1", "file-3"},
         "restore inc-9 file-3", "Catalog replacement did not create a new incarnation."},
        {"additive restore with the same file", "additive restore", std::nullopt, {"inc-1", "file-1"},
         {"inc-2", "file-1"}, "additive inc-1 file-1", std::nullopt},
        {"additive restore that changed the file", "additive restore", std::nullopt, {"inc-1", "file-1"},
         {"inc-2", "file-5"}, "additive inc-1 file-1",
         "The library file changed during the additive restore. Saved scans remain unavailable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed case leaves its barrier on disk and the registry invalidating, and both would
        // carry over into the next case.
        fs::remove(barrierPath);
        registry = {};
        *core = FakeCore{.live = c.liveAtLaunch, .rotated = c.rotated};
        writeBarrier(c.reason, first, c.staged);
        ::testing::internal::CaptureStdout();
        auto binding = bootstrapped();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Bootstrap always asks for the current pair, which is one call. A second one is there
        // only when a rotation was tried.
        EXPECT_EQ(core->calls.size(), c.call.empty() ? 1u : 2u);
        if (!c.call.empty() && core->calls.size() == 2) {
            EXPECT_EQ(core->calls[1], c.call);
        }
        if (c.failure) {
            EXPECT_EQ(binding->lastFailure(), c.failure);
            EXPECT_EQ(out, "Saved scan binding unavailable: " + *c.failure + "\n");
            // After a failure the barrier stays on disk and the registry stays shut, so a later
            // launch meets the same barrier and can try again.
            EXPECT_TRUE(binding->isInvalidating());
            EXPECT_TRUE(registry.isInvalidating());
            EXPECT_TRUE(fs::exists(barrierPath));
            EXPECT_FALSE(binding->baseline());
        } else {
            EXPECT_EQ(out, "");
            EXPECT_FALSE(binding->isInvalidating());
            EXPECT_FALSE(fs::exists(barrierPath));
            // The pair bound is the one the rotation returned, not the one that was live at
            // launch: the first case binds inc-2, not inc-1.
            EXPECT_EQ(binding->baseline(), (ScanCatalogueBindingValue{c.rotated.incarnation, c.rotated.fileIdentity}));
            EXPECT_FALSE(binding->ensureAvailable());
        }
    }
}

TEST_F(SavedScanBinding, UnreadableBarrierKeepsAdmissionShut)
{
    // An ofstream doesn't create folders, and without this the barrier would be missing and
    // bootstrap would succeed.
    fs::create_directories(barrierPath.parent_path());
    // Well-formed JSON with each required key, refused only because schema 3 isn't supported. The
    // core's pair is good, so what keeps admission shut is the barrier.
    std::ofstream(barrierPath) << R"({"schemaVersion":3,"operationID":"0E1B3C3A-8E0B-4F0D-9A4E-2B1F2C3D4E5F",)"
                               << R"("reason":"reset","priorBinding":{"incarnation":"a","fileIdentity":"b"}})";
    ::testing::internal::CaptureStdout();
    auto binding = bootstrapped();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Saved scan binding unavailable: Catalog invalidation barrier is unsupported or incomplete.\n");
    EXPECT_TRUE(binding->isInvalidating());
    EXPECT_EQ(errorOf(QCoro::waitFor(binding->admitSavedScan(std::nullopt)).error),
              "Catalog invalidation barrier is unsupported or incomplete.");
}

TEST_F(SavedScanBinding, AdmissionConfirmationAndRelease)
{
    auto binding = bootstrapped();
    // Without an expected pair, a scan is admitted to whatever pair is bound.
    const auto any = QCoro::waitFor(binding->admitSavedScan(std::nullopt));
    ASSERT_TRUE(any.reservation) << errorOf(any.error);
    EXPECT_EQ(any.reservation->binding, first);
    EXPECT_EQ(binding->reservations().at(any.reservation->id), first);
    // Confirming asks the core again and passes while the pair is still the one reserved.
    EXPECT_FALSE(QCoro::waitFor(binding->confirmAdmission(*any.reservation)));

    // The incarnation matches and the file doesn't: both halves must agree. The refused scan
    // leaves no reservation, so the count stays at 1.
    const auto other = QCoro::waitFor(
        binding->admitSavedScan(ScanCatalogueBindingValue{.incarnation = "inc-1", .fileIdentity = "file-2"}));
    EXPECT_EQ(errorOf(other.error),
              "This saved scan belongs to a different catalog incarnation or file. Start a new scan to use this catalog.");
    EXPECT_EQ(binding->reservationIDs().size(), 1u);

    // The core now reports another incarnation under a held reservation. The work done so far
    // can't be confirmed, and new scans are refused as well.
    core->live = {.incarnation = "inc-7", .fileIdentity = "file-1"};
    EXPECT_EQ(errorOf(QCoro::waitFor(binding->confirmAdmission(*any.reservation))),
              "Catalog binding changed during saved scan work. The batch remains unacknowledged.");
    EXPECT_EQ(errorOf(QCoro::waitFor(binding->admitSavedScan(std::nullopt)).error),
              "The open catalog changed. Saved scan admission is refused until recovery.");
    // The pair matches again, so the refusals below come from the release and from the backup.
    core->live = {.incarnation = "inc-1", .fileIdentity = "file-1"};

    binding->release(any.reservation->id);
    // Releasing twice is harmless: the second call finds nothing to remove.
    binding->release(any.reservation->id);
    // A released reservation is refused before the core is asked, which the unchanged count of
    // calls shows.
    const size_t callsBefore = core->calls.size();
    EXPECT_EQ(errorOf(QCoro::waitFor(binding->confirmAdmission(*any.reservation))),
              "The saved scan no longer holds catalog admission.");
    EXPECT_EQ(core->calls.size(), callsBefore);
    EXPECT_TRUE(binding->reservationIDs().empty());

    backupRunning = true;
    EXPECT_EQ(errorOf(QCoro::waitFor(binding->admitSavedScan(std::nullopt)).error),
              "Catalog backup or restore owns admission.");
}

TEST_F(SavedScanBinding, PendingAdmissionBlocksReplacementAndCancellationLeavesNoTrace)
{
    auto binding = bootstrapped();
    // Set after bootstrap, so the first wait that suspends is the one inside the admission.
    core->suspend = true;
    bool cancelled = false;
    auto pending = binding->admitSavedScan(std::nullopt, [&cancelled] { return cancelled; });
    // The coroutine runs up to the core's pause before it returns, so the ID is already taken. The
    // reservation itself is listed only once the admission succeeds.
    ASSERT_EQ(binding->reservationIDs().size(), 1u);
    EXPECT_TRUE(binding->reservations().empty());
    // The pending ID is enough to block a reset. Otherwise the catalogue could be replaced while
    // the core is still answering for the old one.
    const auto refused = binding->beginCatalogueReplacement("reset", std::nullopt, std::nullopt);
    EXPECT_EQ(errorOf(refused.error),
              "A saved scan still owns the catalog. Stop it and wait for its checkpoint before replacing the catalog.");
    EXPECT_FALSE(fs::exists(barrierPath));
    // Set while the core call is suspended, so the binding has to look at the flag again after
    // that wait. It then gives up the ID it had taken, and a replacement is no longer blocked.
    cancelled = true;
    const auto admission = QCoro::waitFor(std::move(pending));
    ASSERT_TRUE(admission.error);
    EXPECT_TRUE(admission.error->cancelled);
    EXPECT_TRUE(binding->reservationIDs().empty());
}

TEST_F(SavedScanBinding, ReplacementBeginAbandonAndAdditiveSettle)
{
    auto binding = bootstrapped();
    EXPECT_EQ(errorOf(binding->beginCatalogueReplacement("merge", std::nullopt, std::nullopt).error),
              "Unknown catalog replacement operation.");
    // The staged file is the very one already bound, so an installed restore couldn't be told from
    // the old file.
    EXPECT_EQ(errorOf(binding->beginCatalogueReplacement("full restore", "file-1", std::nullopt).error),
              "The staged restore catalog does not have a distinct verified file identity.");
    // file-2 does differ from the bound file, but a reset takes no staged file, so it gets the
    // same refusal.
    EXPECT_EQ(errorOf(binding->beginCatalogueReplacement("reset", "file-2", std::nullopt).error),
              "The staged restore catalog does not have a distinct verified file identity.");
    EXPECT_FALSE(binding->isInvalidating());

    // A full restore without a staged file is accepted and written as schema 1.
    const auto reset = binding->beginCatalogueReplacement("full restore", std::nullopt, std::nullopt);
    ASSERT_TRUE(reset.barrier) << errorOf(reset.error);
    EXPECT_EQ(reset.barrier->schemaVersion, 1);
    EXPECT_TRUE(registry.isInvalidating());
    EXPECT_FALSE(binding->currentBinding());
    // The replacement under way blocks a second one, with the same text as a running scan although
    // no scan is reserved.
    EXPECT_EQ(errorOf(binding->beginCatalogueReplacement("reset", std::nullopt, std::nullopt).error),
              "A saved scan still owns the catalog. Stop it and wait for its checkpoint before replacing the catalog.");
    // Only the operation that wrote the barrier may abandon it, so an unrelated ID leaves the
    // barrier in place.
    EXPECT_EQ(errorOf(binding->abandonCatalogueReplacement(QUuid::createUuid())),
              "Catalog invalidation barrier no longer matches this helper.");
    EXPECT_TRUE(fs::exists(barrierPath));
    // With the matching ID the barrier goes and the earlier pair is current again, since nothing
    // was replaced.
    EXPECT_FALSE(binding->abandonCatalogueReplacement(reset.barrier->operationID));
    EXPECT_FALSE(binding->isInvalidating());
    EXPECT_EQ(binding->currentBinding(), first);

    const auto additive = binding->beginCatalogueReplacement("additive restore", std::nullopt, std::nullopt);
    ASSERT_TRUE(additive.barrier);
    // The rotation answers inc-1, the incarnation already bound, so settling fails and the barrier
    // stays.
    core->rotated = Result{.incarnation = "inc-1", .fileIdentity = "file-1"};
    EXPECT_EQ(errorOf(QCoro::waitFor(binding->settleAdditiveRestoreInvalidation(additive.barrier->operationID))),
              "Additive restore catalog invalidation did not settle.");
    EXPECT_TRUE(fs::exists(barrierPath));
    EXPECT_TRUE(binding->isInvalidating());

    // The same operation can be settled again after a failure, and with inc-2 it succeeds.
    core->rotated = Result{.incarnation = "inc-2", .fileIdentity = "file-1"};
    EXPECT_FALSE(QCoro::waitFor(binding->settleAdditiveRestoreInvalidation(additive.barrier->operationID)));
    EXPECT_FALSE(fs::exists(barrierPath));
    EXPECT_EQ(binding->currentBinding(), (ScanCatalogueBindingValue{"inc-2", "file-1"}));
    // The file is still file-1, but a scan that was bound to inc-1 is refused: the new incarnation
    // alone cuts it off.
    EXPECT_EQ(errorOf(QCoro::waitFor(binding->admitSavedScan(first)).error),
              "This saved scan belongs to a different catalog incarnation or file. Start a new scan to use this catalog.");
}

TEST_F(SavedScanBinding, ResetWithoutBaselineUsesTheRecoveryIdentity)
{
    // The file is known but the incarnation isn't, so bootstrap leaves no baseline.
    core->live = {.incarnation = "", .fileIdentity = "file-1", .error = "Broken incarnation."};
    ::testing::internal::CaptureStdout();
    auto binding = bootstrapped();
    ::testing::internal::GetCapturedStdout();
    // An additive restore keeps the catalogue and has to rotate a known incarnation, which is
    // missing here.
    EXPECT_EQ(errorOf(binding->beginCatalogueReplacement("additive restore", std::nullopt, std::nullopt).error),
              "Additive restore requires valid catalog authority. Full restore or reset can recover this catalog.");
    const auto reset = binding->beginCatalogueReplacement("reset", std::nullopt, std::nullopt);
    ASSERT_TRUE(reset.barrier) << errorOf(reset.error);
    // The word "unavailable" fills the place of the incarnation, because a barrier with an empty
    // one doesn't pass validation and couldn't be read back.
    EXPECT_EQ(reset.barrier->priorBinding, (ScanCatalogueBindingValue{"unavailable", "file-1"}));
    EXPECT_EQ(Barriers::read(barrierPath).barrier, reset.barrier);
}

TEST_F(SavedScanBinding, AWaitThatEndsAfterTheBindingWentTouchesNothing)
{
    core->suspend = true;
    auto booting = makeBinding();
    auto bootstrap = booting->bootstrap();
    // The bootstrap is suspended in the core call at this point and resumes after the binding is
    // gone.
    booting.reset();
    QCoro::waitFor(std::move(bootstrap));
    EXPECT_FALSE(registry.baseline()) << "a binding that went must not set the pair";

    // The core still suspends, but the helper waits for bootstrap to finish, so this binding is
    // ready before the admission starts.
    auto binding = bootstrapped();
    auto admitting = binding->admitSavedScan(std::nullopt);
    binding.reset();
    const auto admission = QCoro::waitFor(std::move(admitting));
    EXPECT_FALSE(admission.reservation);
    // The caller gets an ordinary error and no reservation, since no binding is left that could
    // release one.
    EXPECT_EQ(errorOf(admission.error), "Saved scan catalog binding closed while this was pending.");
}
