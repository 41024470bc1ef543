/*
 * Checks how a scan's saved choices and library receipts are read from JSON, and how they are
 * merged into the scope for downloading missing thumbnails. The first tests encode and decode
 * single records, including values that must refuse the whole record. The later ones put encoded
 * records in a shared map behind a fake worklist core and load the scope from it. The map can be
 * changed between loads, so one store serves several situations. The last test checks that a scope
 * asked for on the saved scan queue sees the work submitted before it.
 */
#include "app/savedscan/ScanSavedChoices.h"

#include <future>
#include <limits>
#include <memory>

#include <QCoreApplication>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScopedScanThumbnailMaterialization.h"

using namespace ovelmere;
namespace Materialization = ovelmere::ScopedScanThumbnailMaterialization;

namespace {

using States = std::map<std::string, std::string>;

// A job whose named state values are `states`; its header's receipt incarnation is "inc".
ScanWorklistStore storeWith(std::shared_ptr<States> states, std::optional<QJsonValue> headerChoices = std::nullopt)
{
    // Creating a job hands the given job straight back, and each read looks in the map, so no
    // catalogue is needed.
    ScanWorklistCore core{
        .createJob = [](coreapi::ScanWorklistBinding, coreapi::ScanWorklistJob job) {
            return coreapi::ScanWorklistOutcome{.value = coreapi::ScanWorklistOutcome::Job{.job = job}};
        },
        .perform = [states](coreapi::ScanWorklistBinding, std::string, coreapi::ScanWorklistOperation operation) {
            // std::get throws for any other operation, so this core serves only tests whose stores
            // do nothing but read.
            const auto& read = std::get<coreapi::ScanWorklistOperation::ReadState>(operation.value);
            // The lambda shares ownership of the map, so a change made by a test after the store
            // was created shows on the next read. A missing key gives an empty value, not a
            // failure.
            const auto found = states->find(read.key);
            return coreapi::ScanWorklistOutcome{.value = coreapi::ScanWorklistOutcome::State{
                .value = found == states->end() ? std::nullopt : std::optional<std::string>(found->second)}};
        },
        .availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); },
    };
    return std::move(*ScanWorklistStore::create(core, "inc", "file", {}, "JOB", std::move(headerChoices), {}, {}).value);
}

// The job ID and incarnation match those of storeWith, so a receipt counts as this job's unless
// the test changes it.
ScanLibraryReceipt receipt(const std::string& path, std::vector<ScanLibraryThumbnailSource> sources)
{
    return {.jobID = "JOB", .incarnation = "inc", .path = path, .thumbnailSources = std::move(sources)};
}

}  // namespace

TEST(ScanSavedChoices, RecordsKeepTheirOptionalKeysApart)
{
    const ScanSavedChoices bare{.libraryPaths = {"/L"}};
    // An unset option is left out of the text, and a stored null reads as unset too. The version
    // is always written.
    EXPECT_EQ(encodeChoices(bare), R"({"libraryPaths":["/L"],"version":1})");
    EXPECT_FALSE(decodeChoices(R"({"version":1,"libraryPaths":[],"materializeForMissingThumbnails":null})")
                     ->materializeForMissingThumbnails);
    EXPECT_FALSE(decodeChoices(R"({"version":1})"));
    EXPECT_FALSE(decodeReceipt(R"({"version":1,"jobID":"J","incarnation":"i","path":"/L","completedAt":1,"detail":""})"))
        << "counts are required";
    // An empty list and an absent one mean different things, so each must survive the round trip
    // as it was.
    const auto empty = decodeReceipt(encodeReceipt(receipt("/L", {})));
    ASSERT_TRUE(empty && empty->thumbnailSources);
    EXPECT_TRUE(empty->thumbnailSources->empty());
    ScanLibraryReceipt none = receipt("/L", {});
    none.thumbnailSources.reset();
    EXPECT_FALSE(decodeReceipt(encodeReceipt(none))->thumbnailSources);

    const ScanAppleThumbnailAsset still{.libraryPath = "/P.photoslibrary", .uuid = QUuid::createUuid(), .pixelWidth = 4};
    ScanAppleThumbnailAsset video = still;
    // Only the video flag differs, so equality has to take it into account; otherwise the round
    // trip check below would miss a lost flag.
    video.isVideo = true;
    EXPECT_NE(still, video);
    const auto withAsset = decodeReceipt(encodeReceipt(receipt("/P.photoslibrary", {{7, "/P.photoslibrary/originals/a", still}})));
    ASSERT_TRUE(withAsset);
    EXPECT_EQ(withAsset->thumbnailSources->at(0).appleAsset, still);
}

// The choices only the whole-machine scan reads are still checked by type: a wrong type refuses
// the choices as a whole, a null reads as absent.
TEST(ScanSavedChoices, AnOptionalChoiceOfTheWrongTypeRefusesTheChoices)
{
    struct Case {
        const char* fields;
        bool reads;
    };
    // Each row is a JSON fragment that goes into otherwise valid choices, so the fragment alone
    // decides. Numbers must be whole and in range: 4096 reads, while 1.5, 1e300 and the string "3"
    // refuse everything.
    const Case cases[] = {
        {R"("cloudPlan":{"consentedRoots":["/media/u/Card"],"expectedFiles":3,"expectedBytes":4096})", true},
        {R"("cloudPlan":null)", true},
        {R"("cloudPlan":[])", false},
        {R"("cloudPlan":{"consentedRoots":"/media/u/Card","expectedFiles":3,"expectedBytes":4096})", false},
        {R"("cloudPlan":{"consentedRoots":[7],"expectedFiles":3,"expectedBytes":4096})", false},
        {R"("cloudPlan":{"consentedRoots":[],"expectedFiles":"3","expectedBytes":4096})", false},
        {R"("cloudPlan":{"consentedRoots":[],"expectedFiles":3,"expectedBytes":1.5})", false},
        {R"("cloudPlan":{"consentedRoots":[],"expectedFiles":3,"expectedBytes":1e300})", false},
        {R"("cloudPlan":{"consentedRoots":[],"expectedFiles":3})", false},
        {R"("cloudFolderAccessNotesAtGo":["Cloud folder: granted"])", true},
        {R"("cloudFolderAccessNotesAtGo":"Cloud folder: granted")", false},
        {R"("cloudFolderAccessNotesAtGo":[true])", false},
        {R"("driveChoices":{"/":"scan","/media/u/Card":"dontScan"})", true},
        {R"("driveChoices":{"/":1})", false},
        {R"("driveChoices":["/"])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string text = std::string(R"({"version":1,"libraryPaths":["/L"],)") + c.fields + "}";
        const std::optional<ScanSavedChoices> read = decodeChoices(text);
        ASSERT_EQ(read.has_value(), c.reads);
        if (read) {
            // What was read is written back as it was, and a null is left out.
            const QJsonObject written = QJsonDocument::fromJson(QByteArray::fromStdString(encodeChoices(*read))).object();
            const QJsonObject stored = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
            // QJsonObject gives Undefined for a key it does not hold, so a stored null is expected
            // to have no key at all in what is written back.
            for (const QString& key : stored.keys())
                EXPECT_EQ(written.value(key), stored[key].isNull() ? QJsonValue(QJsonValue::Undefined) : stored[key])
                    << key.toStdString();
        }
    }
}

TEST(ScanSavedChoices, AStoredCountThatIsNoWholeNumberInRangeRefusesTheReceipt)
{
    struct Case {
        const char* count;
        std::optional<int64_t> read;
    };
    // The limits follow from doubles. Just below 2^63 they lie 1024 apart, so 9223372036854774784
    // is the largest that fits in int64_t, and 9223372036854775808 is 2^63 itself, one past the
    // maximum. The minimum, -2^63, is exact and is accepted.
    const Case cases[] = {
        {"12", 12},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854774784", 9223372036854774784},
        {"9223372036854775808", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"2.5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The other required keys are present and valid, so a refusal can come only from the
        // count.
        const std::string text = std::string(R"({"version":1,"jobID":"J","incarnation":"i","path":"/L","completedAt":1,)") +
                                 R"("detail":"","counts":{"added":)" + c.count + "}}";
        const std::optional<ScanLibraryReceipt> read = decodeReceipt(text);
        ASSERT_EQ(read.has_value(), c.read.has_value());
        if (read) {
            EXPECT_EQ(read->counts.at("added"), *c.read);
        }
    }
}

TEST(ScanSavedChoices, ScopeMergesOnlyThisJobsReceipts)
{
    auto states = std::make_shared<States>();
    const ScanAppleThumbnailAsset asset{.libraryPath = "/P", .uuid = QUuid::createUuid()};
    // Everything but the job ID is valid, so this receipt must be left out because it belongs to
    // another job.
    ScanLibraryReceipt stale = receipt("/Old", {{9, "/Old/x.jpg", std::nullopt}});
    stale.jobID = "EARLIER";
    *states = {
        {"choices", encodeChoices({.libraryPaths = {"/A", "/P", "/Old", "/Missing"}, .materializeForMissingThumbnails = true})},
        {"libraryReceipt:/A", encodeReceipt(receipt("/A", {{1, "/A/a.jpg", std::nullopt}, {2, "/P/originals/b.jpg", std::nullopt}}))},
        {"libraryReceipt:/P", encodeReceipt(receipt("/P", {{2, "/P/originals/b.jpg", asset}}))},
        {"libraryReceipt:/Old", encodeReceipt(stale)},
    };
    const ScanWorklistStore store = storeWith(states);
    const auto scope = Materialization::loadScope(store);
    ASSERT_TRUE(scope.value) << scope.failure->description();
    // Of the four chosen libraries /A and /P have receipts of this job. /Old and /Missing are
    // counted instead of failing the load.
    EXPECT_EQ(scope.value->unverifiedLibraries, 2) << "a stale receipt and a missing one";
    // Sources are keyed by their number. /A brings 1 and 2, /P brings 2 again, and 9 from the
    // stale receipt stays out, which leaves two.
    ASSERT_EQ(scope.value->sources.size(), 2u);
    EXPECT_EQ(scope.value->sources.at(2).appleAsset, asset) << "the entry with a library identity wins";

    (*states)["libraryReceipt:/P"] = encodeReceipt(receipt("/P", {{2, "/P/originals/other.jpg", asset}}));
    // Source 2 is now b.jpg according to /A and other.jpg according to /P. Neither can be
    // preferred, so the load fails as a whole.
    EXPECT_EQ(Materialization::loadScope(store).failure->description(),
              "Selected library receipts disagree on an original's identity.");
    (*states)["libraryReceipt:/P"] =
        encodeReceipt(receipt("/P", {{3, "/P/originals/c.jpg", ScanAppleThumbnailAsset{.libraryPath = "/Q", .uuid = QUuid::createUuid()}}}));
    // Number 3 is used by no other receipt, so the conflict above is gone. What fails now is the
    // asset naming /Q inside the receipt of /P.
    EXPECT_EQ(Materialization::loadScope(store).failure->description(),
              "An Apple thumbnail receipt names a different library.");

    // A scope that cannot be loaded ends the run as not completed, with the reason added to the
    // message.
    const auto refused = Materialization::run(store, {}, {}, [] { return false; });
    EXPECT_EQ(refused.messages, std::vector<std::string>{
                                    "Downloads for missing library thumbnails were skipped because the saved library "
                                    "scope could not be verified. An Apple thumbnail receipt names a different library."});
    EXPECT_FALSE(refused.completed);

    (*states)["choices"] = encodeChoices({.libraryPaths = {"/A"}});
    // /A still has a valid receipt with two sources, so the empty scope comes from the missing
    // choice. Nothing is counted as unverified either.
    const auto off = Materialization::loadScope(store);
    EXPECT_TRUE(off.value->sources.empty()) << "the work was not chosen";
    EXPECT_EQ(off.value->unverifiedLibraries, 0);

    // Without the state value the header's copy of the choices counts; a header of an earlier
    // version, which kept only the drive choices, holds none.
    auto headerOnly = std::make_shared<States>(States{{"libraryReceipt:/A", (*states)["libraryReceipt:/A"]}});
    const QJsonValue headerChoices =
        encodeChoicesObject({.libraryPaths = {"/A"}, .materializeForMissingThumbnails = true});
    // The map holds no choices here, so both sources of /A are found through the header's copy.
    EXPECT_EQ(Materialization::loadScope(storeWith(headerOnly, headerChoices)).value->sources.size(), 2u);
    // This object has neither a version nor library paths. It must load as an empty scope and not
    // as a failure.
    const QJsonValue driveChoicesOnly(QJsonObject{{"choices", QJsonObject{{"/A", "scan"}}}});
    const auto earlier = Materialization::loadScope(storeWith(headerOnly, driveChoicesOnly));
    ASSERT_TRUE(earlier.value) << earlier.failure->description();
    EXPECT_TRUE(earlier.value->sources.empty());
    EXPECT_EQ(earlier.value->unverifiedLibraries, 0);
}

TEST(ScanSavedChoices, TheScopeIsReadAfterTheSavedScanWorkSubmittedBeforeIt)
{
    // Another test in the same process may have created the application already, and a second one
    // is not allowed.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "ScanSavedChoicesTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    auto states = std::make_shared<States>(States{
        {"choices", encodeChoices({.libraryPaths = {"/A"}, .materializeForMissingThumbnails = true})}});
    const ScanWorklistStore store = storeWith(states);
    // The library import's receipt is still waiting on the queue when the follow-up asks for its scope.
    std::promise<void> go;
    // A shared_future can be copied into the lambda, which a plain future cannot.
    std::shared_future<void> released = go.get_future().share();
    // Holds up the queue until the promise is set, so the receipt is certain to be unwritten when
    // the scope is asked for.
    savedScanQueue().async([states, released] {
        released.wait();
        (*states)["libraryReceipt:/A"] = encodeReceipt(receipt("/A", {{1, "/A/a.jpg", std::nullopt}}));
    });
    auto loading = Materialization::loadScopeOnQueue(store);
    // This has to come before waitFor. The other way round, the wait would depend on a queue whose
    // first task is still waiting for the promise.
    go.set_value();
    const ScanWorklistStore::Result<Materialization::Scope> scope = QCoro::waitFor(std::move(loading));

    ASSERT_TRUE(scope.value) << scope.failure->description();
    // Had the scope been read before the receipt was written, /A would count as unverified, giving
    // 1 here and no sources.
    EXPECT_EQ(scope.value->unverifiedLibraries, 0);
    EXPECT_EQ(scope.value->sources.size(), 1u);
    // This overload takes the scope already loaded. With one source and nothing unverified the run
    // completes without a message.
    const auto report = Materialization::run(store, {}, scope, {}, [] { return false; });
    EXPECT_TRUE(report.completed);
    EXPECT_TRUE(report.messages.empty());
}
