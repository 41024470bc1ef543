/*
 * Checks the helpers around an import: report text and advice, path and record building, how long
 * a pass keeps its catalogue, and the payload announced on completion. Several tests walk a local
 * table under SCOPED_TRACE, so a failure names its row. A pass takes its binding when it is
 * constructed, so the tests of it depend on whether the registry is changed before or after that.
 * The payload tests write a QVariantMap and read it back by key, where the exact type of a value
 * decides whether it can be read.
 */
#include <fstream>

#include <sys/stat.h>

#include <QLocale>
#include <gtest/gtest.h>

#include "app/scan/pass/FileImportSelections.h"
#include "app/scan/pass/ImportSummaryHelpers.h"
#include "app/scan/pass/PendingReceiptSettlement.h"
#include "app/scan/picks/FileIdentityChecks.h"
#include "app/scan/reading/ScanUtilities.h"
#include "app/scan/records/FileFactsRecords.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using D = FileImportRootResult::Disposition;

class FileImportHelpers : public testing::FileImportTest {
protected:
    // The default locale belongs to the whole process and the report test below switches it to US
    // English without switching back, so it is set again before each test. The C locale writes
    // numbers without group separators.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(FileImportHelpers, CountsFilesByParentFolderMostFirstThenByName)
{
    // /c leads with two files; the rest tie at one and go by name, where "/" sorts before "/a". A
    // file at the top level counts under "/".
    const auto counts = countsByParentFolder({"/b/1.jpg", "/a/1.jpg", "/c/1.jpg", "/c/2.jpg", "/top.jpg"});
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, int64_t>>{{"/c", 2}, {"/", 1}, {"/a", 1}, {"/b", 1}}));
}

TEST_F(FileImportHelpers, FolderLinesStopAt25AndCountTheRest)
{
    // The three sizes sit around the limit: 25 folders all fit, 26 leave 1 over with the singular
    // word, and 27 leave 2 over with the plural.
    for (const int folders : {25, 26, 27}) {
        SCOPED_TRACE(folders);
        std::vector<std::pair<std::string, int64_t>> counts;
        for (int i = 0; i < folders; ++i)
            counts.emplace_back("/f" + std::to_string(i), 3);
        const std::string text = folderCountLines(counts);
        EXPECT_TRUE(text.starts_with("  /f0  (3)\n  /f1  (3)"));
        // There is no trailing line break, so whoever joins this text to more must add one.
        EXPECT_FALSE(text.ends_with("\n"));
        const std::string ending = folders == 25 ? "  /f24  (3)"
                                   : folders == 26 ? "  /f24  (3)\n  …and 1 more folder"
                                                   : "  /f24  (3)\n  …and 2 more folders";
        EXPECT_TRUE(text.ends_with(ending)) << text;
    }
}

TEST_F(FileImportHelpers, ReportSectionsAddAMoreLineOnlyForUnlistedItems)
{
    std::vector<std::string> report;
    // A count of zero drops the whole section, even when a sample is passed along.
    appendReportSection("Not read", 0, {"a"}, "files", report);
    EXPECT_TRUE(report.empty());
    appendReportSection("Not read", 3, {"a", "b", "c"}, "files", report);
    // Five were counted and three are listed, so the last line speaks of 5 - 3 = 2 more; the
    // section above lists all three and gets no such line.
    appendReportSection("Set aside", 5, {"a", "b", "c"}, "folders", report);
    EXPECT_EQ(report, (std::vector<std::string>{"Not read (3)\na\n\nb\n\nc",
                                                "Set aside (5)\na\n\nb\n\nc\n\n2 more folders"}));

    // A section's counts are plain digits in any locale; a folder line's count is grouped.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    report.clear();
    appendReportSection("Not read", 1234, {"a"}, "files", report);
    // One of 1234 items is listed, which leaves 1233, and both numbers stay ungrouped under the US
    // locale.
    EXPECT_EQ(report, std::vector<std::string>{"Not read (1234)\na\n\n1233 more files"});
    EXPECT_EQ(folderCountLines({{"/f", 1234}}), "  /f  (1,234)");
}

TEST_F(FileImportHelpers, LookupAdviceNamesWhatTheUserCanDo)
{
    // The starting result has one lookup issue, about a chosen item, and one root whose drive was
    // found gone. The other root balances: 4 discovered = 3 verified + 1 skipped.
    const FileImportRootResult goneRoot{.path = "/media/u/Card", .disposition = D::unavailable, .driveFoundGone = true};
    const FileImportRootResult doneRoot{.path = "/p", .disposition = D::completed, .discovered = 4, .verified = 3,
                                        .skipped = 1};
    // Each row starts from a fresh copy of that result and changes it, so rows cannot affect one
    // another.
    auto result = [&](auto change) {
        ImportResult r{.lookupIssues = {.count = 1, .chosenItemCount = 1}, .rootResults = {goneRoot, doneRoot}};
        change(r);
        return r;
    };
    struct Case { const char* name; ImportResult result; int advice; };
    // Advice 0 needs the gone drive to account for everything: each row that adds another open
    // matter gives 2. Advice 1 comes when lookups are all there is and none concerns a chosen item
    // or a slow drive.
    const Case cases[] = {
        {"gone drive, the rest clean", result([](ImportResult&) {}), 0},
        {"paused early", result([](ImportResult& r) { r.pausedEarly = true; }), 2},
        {"stopping metadata failure", result([](ImportResult& r) {
             r.metadataFailures = {{.path = "/p/x.jpg", .failure = {.message = "stop", .stopsImport = true}}};
         }), 2},
        {"only plain lookups, even with unfinished roots", result([](ImportResult& r) {
             // Assigning a new value also sets chosenItemCount back to zero, which turns the three
             // issues into plain lookups.
             r.lookupIssues = {.count = 3};
             r.rootResults[1].disposition = D::unfinished;
         }), 1},
        {"a slow drive", result([](ImportResult& r) { r.lookupIssues.slowDriveCount = 1; r.lookupIssues.count = 2; }), 2},
        {"storage issue", result([](ImportResult& r) { r.storageIssues.unsent = {"/p/y.jpg"}; }), 2},
        {"no unavailable root", result([](ImportResult& r) { r.rootResults.erase(r.rootResults.begin()); }), 2},
        {"unaccounted root", result([](ImportResult& r) { r.rootResults[1].skipped = 0; }), 2},
        {"unavailable without a gone drive", result([](ImportResult& r) { r.rootResults[0].driveFoundGone = false; }), 2},
        {"deliberately skipped file counted once", result([](ImportResult& r) {
             // The new root has 0 discovered and 1 skipped, so a deliberately skipped item does
             // not have to balance as a completed root does; compare the unaccounted row, with 4
             // discovered and only 3 verified.
             r.rootResults[1] = {.disposition = D::deliberatelySkipped, .skipped = 1};
         }), 0},
        {"folder sync record owed", result([](ImportResult& r) { r.rootResults[1].folderSyncRecordOwed = true; }), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookupAdviceKind(c.result), c.advice);
    }
}

TEST_F(FileImportHelpers, SelectionsKeepOrderAndCompareBytes)
{
    PathImportPass pass({}, {}, std::nullopt);
    // Maps a root to its number of holders; root 2 has no entry, so its failed open is dropped.
    pass.failedOpenHolders = {{1, 1}, {3, 1}};
    std::vector<FailedOpenEntry> failed{{.root = 1}, {.root = 2}, {.root = 3}};
    // The list is trimmed in place, in its old order, and the return value is the number kept.
    EXPECT_EQ(keepFailedOpensWithHolders(failed, pass), 2u);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].root, 1);
    EXPECT_EQ(failed[1].root, 3);
    pass.failedOpenHolders.clear();
    EXPECT_EQ(keepFailedOpensWithHolders(failed, pass), 0u);

    const std::vector<PathImportInput> inputs{{.path = "/a", .root = 0}, {.path = "/b", .root = 1}, {.path = "/c", .root = 0}};
    const std::vector<PathImportInput> kept = inputsInRoots(inputs, {0});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].path, "/c");
    // An empty set of roots selects nothing; it does not stand for all roots.
    EXPECT_TRUE(inputsInRoots(inputs, {}).empty());

    // The two spellings of the name look alike on screen but differ in bytes, and paths are
    // compared as bytes, so `c` gets a group of its own.
    const IdentifiedPick a{.id = QUuid::createUuid(), .pick = {.path = "/x/café"}};          // precomposed é
    const IdentifiedPick b{.id = QUuid::createUuid(), .pick = {.path = "/x/café"}};
    const IdentifiedPick c{.id = QUuid::createUuid(), .pick = {.path = "/x/cafe\xcc\x81"}};  // e and a combining accent
    const auto groups = picksGroupedByPath({a, b, c});
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups.at("/x/café").size(), 2u);
    EXPECT_EQ(groups.at("/x/café")[0].id, b.id) << "the pick given last comes first";
    EXPECT_EQ(groups.at("/x/café")[1].id, a.id);
    EXPECT_TRUE(picksGroupedByPath({}).empty());

    std::vector<ImportMetadataFailure> failures{{.path = "1", .failure = {.message = "first"}},
                                                {.path = "2", .failure = {.message = "second"}},
                                                {.path = "3", .failure = {.message = "third", .stopsImport = true}}};
    // The first failure that stops the import is wanted, not the first in the list, so two
    // ordinary failures are passed over. With the third removed there is no message at all.
    EXPECT_EQ(firstStoppingFailureMessage(failures), "third");
    failures.pop_back();
    EXPECT_EQ(firstStoppingFailureMessage(failures), std::nullopt);
}

TEST_F(FileImportHelpers, APassTakesItsBindingAndItemsWhenItStarts)
{
    CatalogueBindingRegistry registry;
    // Invalidation is on before the pass is built, so the pass takes no binding although a
    // baseline is set right after.
    registry.setInvalidating(true);
    registry.setBaseline(ScanCatalogueBindingValue{.incarnation = "old", .fileIdentity = "f"});
    ovelmere::testing::TempDir dir;
    const auto scope = FileImportScopedPick::open(testing::folderPick(dir.path()));
    PathImportPass pass({"/a", "/b"}, {scope}, std::nullopt, {.bindings = &registry});
    EXPECT_EQ(pass.binding, std::nullopt) << "started while the binding was being invalidated";
    EXPECT_EQ(pass.roots[0].itemID, scope->pick().itemID);
    EXPECT_EQ(pass.roots[1].itemID, std::nullopt) << "more items than picks";
    // While the invalidation lasts no baseline counts as visible, which matches a pass that took
    // none.
    EXPECT_TRUE(pass.bindingStillMatches());
    registry.setInvalidating(false);
    EXPECT_FALSE(pass.bindingStillMatches()) << "a baseline came back: not this pass's catalogue";
    // The result is true when the connection is lost, not when it is good.
    EXPECT_TRUE(pass.checkCatalogueConnection());
    EXPECT_TRUE(pass.readerGate->isClosed());
}

// The connection check compares the binding the pass took (maybe none) with the catalogue's
// baseline; while the catalogue is being replaced only a pass that had a binding has lost it.
TEST_F(FileImportHelpers, APassLosesItsCatalogueByTheBindingItTookAndKeepsItLost)
{
    const ScanCatalogueBindingValue first{.incarnation = "first", .fileIdentity = "1"};
    // Differs from `first` only in the file identity, so a check that looked at the incarnation
    // alone would miss the change.
    const ScanCatalogueBindingValue other{.incarnation = "first", .fileIdentity = "2"};
    struct Case {
        const char* name;
        std::optional<ScanCatalogueBindingValue> taken;  // the baseline when the pass starts
        bool invalidating;
        // The baseline put in place after the pass has started.
        std::optional<ScanCatalogueBindingValue> baseline;
        bool lost;
    };
    const Case cases[] = {
        {"none taken, still none", std::nullopt, false, std::nullopt, false},
        {"none taken, being replaced", std::nullopt, true, first, false},
        {"none taken, a baseline came", std::nullopt, false, first, true},
        {"taken, unchanged", first, false, first, false},
        {"taken, being replaced", first, true, first, true},
        {"taken, another file", first, false, other, true},
        {"taken, baseline gone", first, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueBindingRegistry registry;
        // Must come before the pass is built, since the pass reads its binding from here; the
        // row's other two values are applied only afterwards.
        registry.setBaseline(c.taken);
        PathImportPass pass({"/a"}, {}, std::nullopt, {.bindings = &registry});
        // If the pass had taken another binding, the rest of the row would test something else, so
        // the test ends here.
        ASSERT_EQ(pass.binding, c.taken);
        registry.setInvalidating(c.invalidating);
        registry.setBaseline(c.baseline);
        EXPECT_EQ(pass.checkCatalogueConnection(), c.lost);
        EXPECT_EQ(pass.readerGate->isClosed(), c.lost) << "a lost pass stops its readers";
        // The answer is latched: the catalogue coming back changes nothing.
        registry.setInvalidating(false);
        // The registry now agrees again with what the pass took, so in the lost rows only the
        // remembered answer can still say lost.
        registry.setBaseline(c.taken);
        EXPECT_EQ(pass.checkCatalogueConnection(), c.lost);
    }
}

// A saved job's pass goes on only while its attempt, its reservation and its catalogue all
// hold; a plain pass always goes on. A refusal stops the readers but leaves `attemptLost`.
TEST_F(FileImportHelpers, AnAttemptHoldsOnlyWhileItsReservationAndCatalogueDo)
{
    const ScanCatalogueBindingValue bound{.incarnation = "i", .fileIdentity = "f"};
    const ScanCatalogueBindingValue other{.incarnation = "i", .fileIdentity = "g"};
    struct Case {
        const char* name;
        bool withJob;
        bool attemptLost;
        bool cancelled;
        bool reservationCurrent;
        bool invalidating;
        std::optional<ScanCatalogueBindingValue> baseline;
        bool current;
    };
    // The plain row has everything against it (cancelled, reservation gone, catalogue being
    // replaced, no baseline) and still goes on. Each refused job row breaks exactly one condition,
    // so a failure points to the check concerned.
    const Case cases[] = {
        {"plain pass, catalogue being replaced", false, false, true, false, true, std::nullopt, true},
        {"job, everything holds", true, false, false, true, false, bound, true},
        {"job, attempt lost", true, true, false, true, false, bound, false},
        {"job, run cancelled", true, false, true, true, false, bound, false},
        {"job, reservation replaced", true, false, false, false, false, bound, false},
        {"job, catalogue being replaced", true, false, false, true, true, bound, false},
        {"job, no baseline", true, false, false, true, false, std::nullopt, false},
        {"job, another catalogue file", true, false, false, true, false, other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueBindingRegistry registry;
        // Nothing in the registry changes once the pass is built. The row with another catalogue
        // file is therefore refused by comparison with the attempt's own binding, not with the
        // baseline seen at the start.
        registry.setBaseline(c.baseline);
        registry.setInvalidating(c.invalidating);
        std::optional<FileImportAttempt> job;
        if (c.withJob)
            job = FileImportAttempt{.jobID = QUuid::createUuid(), .attemptID = QUuid::createUuid(), .binding = bound};
        // The two lambdas refer to the row `c`, which outlives the pass because both belong to the
        // same turn of the loop.
        PathImportPass pass({"/a"}, {}, job,
                            {.bindings = &registry,
                             .isCurrentAttempt = [&c](const FileImportAttempt&) { return c.reservationCurrent; },
                             .isCancelled = [&c] { return c.cancelled; }});
        // Set directly on the pass, so a row can start with an attempt that is already lost.
        pass.attemptLost = c.attemptLost;
        EXPECT_EQ(pass.attemptIsCurrent(), c.current);
        EXPECT_EQ(pass.readerGate->isClosed(), !c.current) << "a refusal stops the readers";
        EXPECT_EQ(pass.attemptLost, c.attemptLost) << "the check never sets it";
    }
}

TEST_F(FileImportHelpers, SmallPathAndErrorUtilities)
{
    struct Case { const char* path; const char* withSlash; const char* parent; };
    // The edges are these: "/" gets no second slash and is its own parent, an empty path becomes
    // "/" but has an empty parent, and a trailing slash is ignored when the parent is taken, so
    // "/a/b/" gives "/a".
    const Case cases[] = {
        {"/", "/", "/"}, {"/Volumes/Card", "/Volumes/Card/", "/Volumes"}, {"", "/", ""},
        {"/a/b/", "/a/b/", "/a"}, {"/a", "/a/", "/"}, {"name.jpg", "name.jpg/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folderPathBytesWithSlash(c.path), c.withSlash);
        EXPECT_EQ(parentFolderText(c.path), c.parent);
    }
    // The 16 characters run up to and including the space after -3. The system chooses the text
    // for a number it does not know, so that part is not compared.
    EXPECT_EQ(systemErrorText(-3).substr(0, 16), "system error -3 ");
    EXPECT_EQ(systemErrorText(ENOENT), "system error 2 (No such file or directory)");
}

TEST_F(FileImportHelpers, APicksProbeRootIsItsMountElseItsVolumeElseItself)
{
    using P = FileImportProbeRoot;
    struct Case {
        const char* what;
        FileImportPick pick;
        P root;
    };
    // The rows follow the order of precedence. A stored volume root wins, even "/mnt" for a path
    // in /mnt/backup; next comes the removable mount holding the path, even when an identity is
    // stored; then the identity; and last the pick's own path.
    const Case cases[] = {
        {"a stored volume root", {.path = "/srv/share/1", .volumeIdentity = "share-id", .volumeRoot = "/srv/share"},
         {P::Kind::mount, "/srv/share"}},
        {"a stored root wins over the removable mount", {.path = "/mnt/backup/DCIM", .volumeRoot = "/mnt"},
         {P::Kind::mount, "/mnt"}},
        {"the removable mount holding the path", {.path = "/mnt/backup/DCIM/1.jpg", .volumeIdentity = "card-id"},
         {P::Kind::mount, "/mnt/backup"}},
        {"a volume identity and no root", {.path = "/home/ada/Pictures", .volumeIdentity = "disk-id"},
         {P::Kind::volume, "disk-id"}},
        {"nothing stored of its volume", {.path = "/home/ada/Pictures"}, {P::Kind::pick, "/home/ada/Pictures"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(P::forPick(c.pick), c.root);
    }
}

TEST_F(FileImportHelpers, PendingLabelsBecomeRecordsInOrder)
{
    // Label values and the observation end up in the same record: the width and the camera make
    // come from `values`, the expected id, the size and the capture date flag from `observation`.
    PendingPhotoLabel withObservation{.filePath = "/p/a.jpg", .values = {.pixelWidth = 40, .cameraMake = "Quenmoor"},
                                      .observation = LabelObservation{.imageID = 7, .fileSize = 12,
                                                                      .createdTimestamp = 5, .modifiedTimestamp = 6,
                                                                      .captureDateWasRead = true}};
    PendingPhotoLabel bare{.filePath = "/p/b.jpg"};
    const std::vector<ImageMetadata> records = imageMetadataForPendingLabels({withObservation, bare});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fileName, "a.jpg");
    EXPECT_EQ(records[0].pixelWidth, 40u);
    EXPECT_EQ(records[0].cameraMake, "Quenmoor");
    EXPECT_EQ(records[0].expectedImageId, 7);
    EXPECT_EQ(records[0].fileSize, 12u);
    EXPECT_EQ(records[0].captureDateWasRead, true);
    // The extension stays unset although the path ends in .jpg; these records do not derive it.
    EXPECT_EQ(records[0].fileExtension, std::nullopt);
    EXPECT_EQ(records[1].filePath, "/p/b.jpg");
    // Without an observation the plain number fields fall back to 0, while the optional ones stay
    // empty, so a missing id cannot be mistaken for id 0.
    EXPECT_EQ(records[1].fileSize, 0u);
    EXPECT_EQ(records[1].createdTimestamp, 0);
    EXPECT_EQ(records[1].expectedImageId, std::nullopt);
    EXPECT_EQ(records[1].captureDateWasRead, std::nullopt);
    EXPECT_TRUE(imageMetadataForPendingLabels({}).empty());
}

TEST_F(FileImportHelpers, FactOnlyRecordsCarryFileFactsAlone)
{
    struct Case { const char* path; double created; std::optional<std::string> extension; int64_t createdSeconds; };
    // Seconds are cut toward zero: -86400.5 gives -86400, where rounding down would give -86401.
    // NaN becomes 0 and 1e300 is held at the largest int64_t, since converting either directly is
    // undefined in C++. Extensions are lowercased, and a name without one gives none.
    const Case cases[] = {
        {"/p/IMG.JPG", 1700000000.9, "jpg", 1700000000},
        {"/p/README", -86400.5, std::nullopt, -86400},
        {"/p/odd.Mov", std::numeric_limits<double>::quiet_NaN(), "mov", 0},
        {"/p/far.jpg", 1e300, "jpg", std::numeric_limits<int64_t>::max()},
    };
    std::vector<FinderFileFacts> facts;
    for (const Case& c : cases)
        facts.push_back({.path = c.path, .sizeBytes = 99, .created = c.created, .modified = 10.5});
    const std::vector<ImageMetadata> records = QCoro::waitFor(factOnlyRecords(facts));
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(records[i].filePath, cases[i].path);
        EXPECT_EQ(records[i].fileExtension, cases[i].extension);
        EXPECT_EQ(records[i].createdTimestamp, cases[i].createdSeconds);
        EXPECT_EQ(records[i].modifiedTimestamp, 10);
        EXPECT_EQ(records[i].fileSize, 99u);
        // This holds for odd.Mov too: the extension is recorded, but the record is not marked as a
        // video from it.
        EXPECT_FALSE(records[i].isVideo);
        // An explicit false, unlike the label record above that had no observation and left the
        // flag empty.
        EXPECT_EQ(records[i].captureDateWasRead, false);
        EXPECT_EQ(records[i].pixelWidth, std::nullopt);
        EXPECT_EQ(records[i].hasAudio, std::nullopt);
    }
    // All 251 entries name one path, so the equal count shows that repeats are kept and that a
    // longer list comes back whole.
    std::vector<FinderFileFacts> many(251, FinderFileFacts{.path = "/p/x.jpg"});
    EXPECT_EQ(QCoro::waitFor(factOnlyRecords(many)).size(), 251u);
}

TEST_F(FileImportHelpers, StoredVideoWarningsOnlyForStoredPlaces)
{
    const VideoMetadataSubstitutions rotation{VideoMetadataSubstitutions::rotation};
    const std::vector<PendingBatchVideo> pending{{.position = 0, .path = "/v/0.mov", .substitutions = rotation},
                                                 {.position = 3, .path = "/v/3.mov", .substitutions = rotation},
                                                 {.position = 5, .path = "/v/5.mov", .substitutions = {}},
                                                 {.position = 7, .path = "/v/7.mov", .substitutions = rotation}};
    // With nothing stored not even position 0 gets a warning: a position has to be below the
    // count.
    EXPECT_TRUE(videoSubstitutionWarnings(pending, 0).empty());
    // Six stored places are positions 0 to 5. Positions 0 and 3 warn; 5 is in range but has no
    // substitution to report, and 7 lies beyond the end.
    const std::vector<OperationLogEvent> events = videoSubstitutionWarnings(pending, 6);
    ASSERT_EQ(events.size(), 2u) << "no bit at 5, 7 not stored";
    EXPECT_EQ(events[0].filePath, "/v/0.mov");
    EXPECT_EQ(events[1].filePath, "/v/3.mov");
    EXPECT_EQ(events[1].reasonCode, "video_rotation_unreadable");
}

TEST_F(FileImportHelpers, CompletionInfoCarriesTheJobKeysAllOrNone)
{
    const QVariantMap plain = scanCompletionUserInfo({}, std::nullopt, std::nullopt);
    // The id list is present even when empty, while the row count and the job keys are left out
    // altogether when there is no value for them.
    EXPECT_EQ(plain.keys(), QStringList{kScanCompletionInsertedImageIDs});
    EXPECT_TRUE(plain.value(kScanCompletionInsertedImageIDs).value<QList<qint64>>().isEmpty());

    const FileImportAttempt attempt{.runId = 42, .jobID = QUuid::createUuid(), .attemptID = QUuid::createUuid()};
    const QVariantMap job = scanCompletionUserInfo({5, 6}, 2u, attempt);
    // Two base keys, ids and rows written, plus three for the job: run, job and attempt.
    EXPECT_EQ(job.size(), 5);
    EXPECT_EQ(job.value(kScanCompletionInsertedImageIDs).value<QList<qint64>>(), (QList<qint64>{5, 6}));
    // The stored type matters as much as the value, because a reader refuses a count of any other
    // width, as the payload test below shows with a 64-bit zero.
    EXPECT_EQ(job.value(kScanCompletionRowsWritten).typeId(), QMetaType::UInt);
    EXPECT_EQ(job.value(kScanCompletionRunID).typeId(), QMetaType::LongLong);
    EXPECT_EQ(job.value(kScanCompletionRunID).toLongLong(), 42);
    EXPECT_EQ(job.value(kScanCompletionJobID).value<QUuid>(), attempt.jobID);
    EXPECT_EQ(job.value(kScanCompletionAttemptID).value<QUuid>(), attempt.attemptID);
}

TEST_F(FileImportHelpers, CompletionInsertionsReadBackAndUnreadableIdsAreNone)
{
    const auto written = scanCompletionInsertions(scanCompletionBaseUserInfo({5, 6}, 2u));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->ids, (std::vector<int64_t>{5, 6}));
    EXPECT_EQ(written->rowsWritten, 2u);

    // A generic list is read as well, as long as its elements are qint64. The absent row count
    // stays absent and is not filled in from the two ids.
    const auto listed =
        scanCompletionInsertions({{kScanCompletionInsertedImageIDs, QVariantList{qint64(7), qint64(8)}}});
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->ids, (std::vector<int64_t>{7, 8}));
    EXPECT_EQ(listed->rowsWritten, std::nullopt);

    // The three unreadable forms are a list with a string in it, a list of plain int and a string.
    // One bad element voids the whole list: the 7 is not kept.
    for (const QVariant& unreadable :
         {QVariant(QVariantList{qint64(7), "eight"}), QVariant(QVariantList{7, 8}), QVariant(QString("7,8"))}) {
        SCOPED_TRACE(unreadable.toString().toStdString());
        const auto read = scanCompletionInsertions(
            {{kScanCompletionInsertedImageIDs, unreadable}, {kScanCompletionRowsWritten, QVariant::fromValue(2u)}});
        // A key that is present but unreadable still gives a result, with no ids; only a payload
        // without the key gives none, as the last line checks.
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(read->ids.empty());
        // The count of 2 could have been read by itself, but it is dropped together with the ids.
        EXPECT_EQ(read->rowsWritten, std::nullopt) << "so that a count check refuses them";
    }
    EXPECT_EQ(scanCompletionInsertions({}), std::nullopt);
}

TEST(ScanCompletionPayload, OnlyAFolderSyncThatWroteNothingCannotChangeTheCatalogue)
{
    // No id list and an empty one are different payloads: the first leaves the key out, the second
    // writes it with nothing in it.
    const QVariantMap nothing = folderSyncCompletionInfo(0, std::nullopt);
    EXPECT_FALSE(nothing.contains(kScanCompletionInsertedImageIDs));
    EXPECT_EQ(nothing.value(kScanCompletionOrigin).toString(), QStringLiteral("folder_sync"));
    const QVariantMap emptyList = folderSyncCompletionInfo(0, std::vector<int64_t>{});
    EXPECT_EQ(insertedImageIDs(emptyList), std::vector<int64_t>{});
    EXPECT_EQ(rowsWritten(emptyList), 0u);
    const QVariantMap import = importCompletionInfo({4}, std::nullopt);
    EXPECT_FALSE(import.contains(kScanCompletionRowsWritten));
    EXPECT_FALSE(import.contains(kScanCompletionOrigin));

    // Starts from the payload that wrote nothing and swaps its count for a 64-bit zero, so the
    // type is the only difference.
    QVariantMap foreign = nothing;
    foreign.insert(kScanCompletionRowsWritten, QVariant::fromValue(qint64(0)));
    EXPECT_EQ(rowsWritten(foreign), std::nullopt) << "a 64-bit count is not the payload's";
    struct Case {
        const char* name;
        std::optional<QVariantMap> info;
        bool mayChange;
    };
    // The answer is true unless the payload proves otherwise, which takes both the folder sync
    // origin and a readable count of zero. A zero without an origin, or one in 64 bits, is not
    // enough.
    const Case cases[] = {
        {"no payload", std::nullopt, true},
        {"no origin", QVariantMap{{kScanCompletionRowsWritten, QVariant::fromValue(0u)}}, true},
        {"a folder sync that wrote nothing", nothing, false},
        {"a folder sync with an empty id list", emptyList, false},
        {"a folder sync that wrote rows", folderSyncCompletionInfo(3, std::vector<int64_t>{1}), true},
        {"a folder sync counted in 64 bits", foreign, true},
        {"an import without a count", import, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanCompletionMayChangeCatalogue(c.info), c.mayChange);
    }
    // Only a folder sync that says it wrote rows owes the whole-library thumbnail pass.
    EXPECT_TRUE(scanCompletionWroteFolderSyncRows(folderSyncCompletionInfo(3, std::nullopt)));
    EXPECT_FALSE(scanCompletionWroteFolderSyncRows(nothing));
    // An unreadable count falls on different sides: above it means the catalogue may have changed,
    // yet here it does not count as rows written.
    EXPECT_FALSE(scanCompletionWroteFolderSyncRows(foreign));
    // An import that wrote a row is still not a folder sync, so its count alone does not bring on
    // the thumbnail pass.
    EXPECT_FALSE(scanCompletionWroteFolderSyncRows(importCompletionInfo({4}, 1)));
}

TEST_F(FileImportHelpers, PicksSurviveTheirStoredFormWithRawPathBytes)
{
    // The byte 0xff cannot occur in valid UTF-8, and JSON strings hold Unicode text, so the stored
    // form has to carry the path's bytes in a way that brings them back unchanged. The space after
    // it also ends the hex escape.
    FileImportPick pick{.itemID = QUuid::createUuid(), .path = "/p/bad\xff name", .kind = FileImportPick::Kind::directory,
                        .volumeRoot = "/media/ada/CARD", .isLocalVolume = false};
    EXPECT_EQ(FileImportPick::fromJson(pick.toJson()), pick);
    QJsonObject broken = pick.toJson();
    // One unknown kind makes the whole pick unreadable; it is not replaced by a default kind.
    broken["kind"] = "socket";
    EXPECT_EQ(FileImportPick::fromJson(broken), std::nullopt);
}

}  // namespace
}  // namespace ovelmere
