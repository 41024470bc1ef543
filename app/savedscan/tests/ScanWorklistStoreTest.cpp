/*
 * Checks the saved scan store against a scripted core, where queued answers decide what the store
 * hears, and finally against the live catalogue in a temporary folder. A scripted test builds a
 * store through makeStore, fills the shared script, calls the store and compares the result with
 * what the core was sent. Answers are taken front first, so they must be queued before the calls
 * and in call order. The catalogue test drives one job by hand through seed, claim, stage and
 * seal, then reads the candidates back.
 */
#include "app/savedscan/ScanWorklistStore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Outcome = coreapi::ScanWorklistOutcome;
using Operation = coreapi::ScanWorklistOperation;
using Store = ScanWorklistStore;

namespace {

// Compared as a whole string, because a short reserve and unreadable free space must give the same
// text.
constexpr const char* kReserveText =
    "Saved scan paused: less than 64 MB of local catalog reserve remains, or free space cannot be read.";

// A scripted core that answers each perform from a queue and records what it was sent.
struct ScriptedCore {
    // Each perform takes one answer from the front, so a test must queue at least one per
    // operation it expects to be sent; front() on an empty vector is undefined.
    std::vector<Outcome> answers{};
    // Operations that reached perform, in order; its size is how a test proves that a refused call
    // sent nothing.
    std::vector<Operation> sent{};
    // Starts at exactly the reserve, which still passes. One byte less is refused, and nullopt
    // stands for free space that cannot be read.
    std::optional<uint64_t> available = Store::kCatalogueReserveBytes;
    // Header text of the job created last. loadJobs hands it back, so reopening decodes the very
    // text that create encoded.
    std::string storedPayload{};
};

// The lambdas share ownership of the script, so a test can change answers and free space after the
// store has been built and the next call sees the change.
ScanWorklistCore scripted(const std::shared_ptr<ScriptedCore>& script)
{
    return ScanWorklistCore{
        .createJob =
            [script](coreapi::ScanWorklistBinding, coreapi::ScanWorklistJob job) {
                script->storedPayload = job.payload;
                return Outcome{.value = Outcome::Job{.job = job}};
            },
        .loadJobs =
            [script](coreapi::ScanWorklistBinding) {
                // The id is fixed at JOB-1 whatever was created, which is what makes opening JOB-0
                // fail as no longer current.
                return Outcome{.value = Outcome::Job{.job = coreapi::ScanWorklistJob{.jobId = "JOB-1",
                                                                                     .payload = script->storedPayload}}};
            },
        .perform =
            [script](coreapi::ScanWorklistBinding, std::string, Operation operation) {
                script->sent.push_back(operation);
                // Copied out before the erase, which destroys the element it came from.
                Outcome answer = script->answers.front();
                script->answers.erase(script->answers.begin());
                return answer;
            },
        .availableBytes = [script] { return script->available; },
        .driveIdentity = [](const std::string& root) -> std::optional<std::string> {
            // Only this root answers as a network mount. The share identity function below answers
            // for any path, so the store itself has to pick the roots that get a share name.
            if (root == "/media/u/Share")
                return "smb-mount-v1|share";
            return "drive|" + root;
        },
        .smbShareIdentity = [](const std::string&) -> std::optional<std::string> { return "smb-share-v1|host/share"; },
    };
}

// Builds job JOB-1 over three roots: a local drive, a network share and one that already carries a
// reason not to be walked. A selection, when given, maps roots to identities recorded earlier.
Store makeStore(const std::shared_ptr<ScriptedCore>& script,
                std::optional<std::map<std::string, std::string>> selection = std::nullopt)
{
    auto created = Store::create(scripted(script), "inc", "file",
                                 {{.rootPath = "/"}, {.rootPath = "/media/u/Share"},
                                  {.rootPath = "/media/u/Gone", .notWalkableReason = "Not mounted."}},
                                 "JOB-1", std::nullopt, std::nullopt, std::move(selection));
    // The streamed message is evaluated only when the expectation fails, so the failure is
    // dereferenced only when there is one.
    EXPECT_FALSE(created.failure) << created.failure->description();
    return std::move(*created.value);
}

}  // namespace

TEST(ScanWorklistStore, ReserveCheckGuardsEveryWriteButNotReads)
{
    auto script = std::make_shared<ScriptedCore>();
    Store store = makeStore(script);

    script->answers = {Outcome{.value = Outcome::Done{}}};
    // The result is an optional failure, so an empty one means success. This write passes with
    // free space at exactly the reserve.
    EXPECT_FALSE(store.performExpectingDone({.value = Operation::Supersede{}}));

    script->available = Store::kCatalogueReserveBytes - 1;
    const auto refused = store.performExpectingDone({.value = Operation::Supersede{}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Store::Failure::Kind::invalid);
    EXPECT_EQ(refused->description(), kReserveText);
    // No answer is queued for these two calls, so the refusal has to come before perform is
    // reached. A claim counts as a write here.
    EXPECT_EQ(store.performExpectingNumber({.value = Operation::ArmFollowUp{}}).failure, refused);
    EXPECT_EQ(store.claim("/").failure, refused);
    EXPECT_EQ(script->sent.size(), 1u) << "nothing is sent while the reserve is short";

    // Free space is still one byte short at this point, yet the read goes through to the core.
    script->answers = {Outcome{.value = Outcome::State{.value = "x"}}};
    EXPECT_EQ(store.performExpectingState({.value = Operation::ReadState{.key = "k"}}).value, std::optional<std::string>("x"));

    // Unreadable free space is treated as too little, not as enough, and creating a job is held to
    // the same check as later writes.
    script->available = std::nullopt;
    EXPECT_EQ(store.performExpectingDone({.value = Operation::Supersede{}}), refused);
    EXPECT_EQ(Store::create(scripted(script), "inc", "file", {}, "JOB-2", {}, {}, {}).failure, refused);
}

TEST(ScanWorklistStore, JudgesTheCoreAnswers)
{
    auto script = std::make_shared<ScriptedCore>();
    Store store = makeStore(script);
    // Four answers for the four calls below, in order: a core failure, a number where a flag is
    // expected, the counts, and a blocked count of zero.
    script->answers = {Outcome{.value = Outcome::Failure{.message = "The saved scan state key is reserved."}},
                       Outcome{.value = Outcome::Number{.value = 4}},
                       Outcome{.value = Outcome::Counts{.pending = 2, .acknowledged = 3, .retryable = 4,
                                                        .hasUnfinishedDiscovery = true}},
                       Outcome{.value = Outcome::BlockedDirectories{.count = 0}}};
    const auto reserved = store.performExpectingDone({.value = Operation::WriteState{.key = "seed:/", .value = "x"}});
    ASSERT_TRUE(reserved);
    // A failure reported by the core keeps its message and gets the database kind, whereas the
    // store's own reserve refusal has the invalid kind.
    EXPECT_EQ(reserved->kind, Store::Failure::Kind::database);
    EXPECT_EQ(reserved->description(), "The saved scan state key is reserved.");
    // The answer is a Number, and the store reports the mismatch rather than reading 4 as true.
    EXPECT_EQ(store.performExpectingFlag({.value = Operation::HasUnfinished{.root = "/"}}).failure->description(),
              "The saved scan returned an unexpected catalog result.");
    const auto counts = store.counts();
    ASSERT_TRUE(counts.value);
    // The core sends no total; the store adds it up as 2 pending + 3 acknowledged + 4 retryable =
    // 9.
    EXPECT_EQ(*counts.value, (Store::Counts{9, 2, 3, 4, true}));
    // Every root of the header is counted, including the one that cannot be walked.
    EXPECT_EQ(std::get<Operation::Counts>(script->sent.back().value).roots,
              (std::vector<std::string>{"/", "/media/u/Share", "/media/u/Gone"}));
    // Two levels of optional: the outer one says that the call worked, the inner one whether there
    // is anything to report.
    const auto blocked = store.blockedDirectories("/");
    ASSERT_TRUE(blocked.value);
    EXPECT_FALSE(*blocked.value) << "no blocked directory is absent, not a zero count";
}

TEST(ScanWorklistStore, CreationRecordsIdentitiesAndSharesAndReopensOnlyTheCurrentJob)
{
    auto script = std::make_shared<ScriptedCore>();
    Store store = makeStore(script);
    // /media/u/Gone has no entry although the scripted core would answer for it, because a root
    // with a reason not to be walked gets no identity.
    EXPECT_EQ(store.header().sourceIdentities,
              (std::map<std::string, std::string>{{"/", "drive|/"}, {"/media/u/Share", "smb-mount-v1|share"}}));
    EXPECT_EQ(store.header().networkShareNames,
              (std::map<std::string, std::string>{{"/media/u/Share", "smb-share-v1|host/share"}}));
    EXPECT_EQ(store.header().receiptIncarnation, "inc");
    EXPECT_EQ(store.binding(), (coreapi::ScanWorklistBinding{"inc", "file"}));

    // The header comes back from the stored payload, so the roots must survive being written as
    // JSON and read again, reasons included.
    const auto reopened = Store::open(scripted(script), "JOB-1", {"inc", "file"});
    ASSERT_TRUE(reopened.value);
    EXPECT_EQ(reopened.value->header().roots, store.header().roots);
    EXPECT_EQ(Store::open(scripted(script), "JOB-0", {"inc", "file"}).failure->description(),
              "The saved scan is no longer current for this catalog.");

    // Library selection: a root without a recorded identity leaves the scan.
    Store selected = makeStore(script, std::map<std::string, std::string>{{"/", "recorded|/"}});
    // The recorded identity is kept in place of the "drive|/" that the core would answer now.
    EXPECT_EQ(selected.header().sourceIdentities, (std::map<std::string, std::string>{{"/", "recorded|/"}}));
    EXPECT_EQ(selected.header().roots[1].notWalkableReason,
              std::optional<std::string>("The drive identity could not be verified during library selection."));
    // A root that already had a reason keeps it; only the share, walkable until now, receives the
    // library selection text.
    EXPECT_EQ(selected.header().roots[2].notWalkableReason, std::optional<std::string>("Not mounted."));
    // With the share out of the scan the field is absent, not an empty map.
    EXPECT_FALSE(selected.header().networkShareNames);
}

TEST(ScanWorklistStore, RefusesHeadersOfAnotherFormatOrPolicy)
{
    // The accepted header. The payloads below break one rule each: an older format version,
    // another policy version and an empty receipt incarnation, and all three end in the same
    // message.
    const std::string good =
        R"({"version":3,"policyVersion":1,"createdAt":1.5,"receiptIncarnation":"i","roots":[],"sourceIdentities":{}})";
    EXPECT_TRUE(Store::decodeHeader("J", good, "i", "f").value);
    for (const std::string& payload :
         {std::string(R"({"version":2,"policyVersion":1,"createdAt":1,"receiptIncarnation":"i","roots":[],"sourceIdentities":{}})"),
          std::string(R"({"version":3,"policyVersion":2,"createdAt":1,"receiptIncarnation":"i","roots":[],"sourceIdentities":{}})"),
          std::string(R"({"version":3,"policyVersion":1,"createdAt":1,"receiptIncarnation":"","roots":[],"sourceIdentities":{}})")}) {
        // Puts the payload into any failure output, since the three cases share one expectation.
        SCOPED_TRACE(payload);
        EXPECT_EQ(Store::decodeHeader("J", payload, "i", "f").failure->description(),
                  "This saved scan format or policy is unavailable. Start a new scan.");
    }
}

TEST(ScanWorklistStore, BoundsAndDepthsAreCheckedBeforeAnythingIsSent)
{
    auto script = std::make_shared<ScriptedCore>();
    Store store = makeStore(script);
    const Store::Directory directory{.id = 1, .root = "/", .path = "/a", .depth = 1, .generation = "G"};
    // 513 entries are too many for the file list and for the directory list, each tested with the
    // other list empty.
    const std::vector<WholeMachineCandidate> tooMany(513, WholeMachineCandidate{.path = "/a/x.jpg"});
    EXPECT_EQ(store.stage(directory, tooMany, {})->description(), "The scan staging batch exceeded its bound.");
    EXPECT_EQ(store.stage(directory, {}, std::vector<Store::DirectoryEntry>(513, {"/a/b", 2}))->description(),
              "The scan staging batch exceeded its bound.");
    // 2'147'483'648 is the first value above the signed 32-bit range, and the seed below uses the
    // first value under it, so both ends are covered.
    EXPECT_EQ(store.stage(directory, {}, {{"/a/b", 2'147'483'648}})->description(),
              "The saved directory depth is out of range.");
    EXPECT_EQ(store.seedDirectories("/", {{"/", -2'147'483'649}})->description(),
              "The saved directory depth is out of range.");
    // The answer queue is still empty here, so each refusal must have happened before perform.
    EXPECT_TRUE(script->sent.empty());

    // retryFailed repeats until the core answers 0. The short batch of 276 does not end it, so
    // four operations are sent for 512 + 512 + 276 = 1300 retried.
    script->answers = {Outcome{.value = Outcome::Number{.value = 512}}, Outcome{.value = Outcome::Number{.value = 512}},
                       Outcome{.value = Outcome::Number{.value = 276}}, Outcome{.value = Outcome::Number{.value = 0}}};
    EXPECT_FALSE(store.retryFailed());
    EXPECT_EQ(script->sent.size(), 4u);
}

TEST(ScanWorklistStore, LookupFailureTexts)
{
    // ENOENT gets wording of its own, saying that the name was not found; EACCES below falls to
    // the general text.
    const Store::Failure missing{.kind = Store::Failure::Kind::lookupFailed, .path = "/media/u/Disk", .code = ENOENT};
    EXPECT_EQ(missing.description(),
              "Ovelmere could not find /media/u/Disk. The drive had no folder or file with that name when it was asked.");
    // The log text adds the error number and the system's wording, which is taken from strerror
    // here so that the test follows the C library's message.
    EXPECT_EQ(Store::logDescription(missing),
              std::string("Looking up /media/u/Disk failed with system error 2 (") + std::strerror(ENOENT) + ").");
    const Store::Failure denied{.kind = Store::Failure::Kind::lookupFailed, .path = "/x", .code = EACCES};
    EXPECT_EQ(denied.description(), "Ovelmere could not open /x.");
}

// The directory road against the real core: seed, claim, stage, seal, counts, an abandoned claim
// cleaned up on the next claim.
// Worklists already stored hold the JSON writer's text, so every candidate encodes to exactly
// those bytes, and reads back whole.
TEST(ScanWorklistStore, CandidatePayloadsAreTheJsonWritersTextAndReadBack)
{
    using Kind = WholeMachineCandidate::PlaceholderClass;
    // The names cover characters JSON must escape (quote, backslash, tab, newline), DEL, plain
    // punctuation and UTF-8 beyond ASCII. The sizes cover zero, a negative value, both sides of
    // 2^53 and the largest int64.
    const std::vector<WholeMachineCandidate> candidates{
        {.path = "/r/a.jpg", .extensionLowered = "jpg"},
        {.path = "/r/b c/IMG 0001.HEIC", .extensionLowered = "heic", .logicalSizeBytes = 1000000, .placeholderClass = Kind::placeholder},
        {.path = "/r/~#$%&'()*+,-.:;<=>?@[]^_`{|}.raw", .extensionLowered = "raw", .logicalSizeBytes = 999999999999,
         .placeholderClass = Kind::damagedOrNeverUploaded},
        {.path = "/r/x.dng", .extensionLowered = "dng", .logicalSizeBytes = (int64_t{1} << 53) - 1,
         .placeholderClass = Kind::unknownAllocation},
        {.path = "/r/big.mov", .extensionLowered = "mov", .logicalSizeBytes = (int64_t{1} << 53) + 1},
        {.path = "/r/huge.mov", .extensionLowered = "mov", .logicalSizeBytes = std::numeric_limits<int64_t>::max()},
        {.path = "/r/odd.mov", .extensionLowered = "mov", .logicalSizeBytes = -1},
        {.path = "/r/\"quoted\" \\ back.jpg", .extensionLowered = "jpg", .logicalSizeBytes = 5},
        {.path = "/r/tab\there\n.jpg", .extensionLowered = "jpg", .logicalSizeBytes = 6},
        {.path = "/r/\x7f.jpg", .extensionLowered = "jpg", .logicalSizeBytes = 7},
        {.path = "/r/Été/東京.jpg", .extensionLowered = "jpg", .logicalSizeBytes = 8},
    };
    const std::map<Kind, const char*> kindNames{{Kind::local, "local"},
                                                {Kind::placeholder, "placeholder"},
                                                {Kind::damagedOrNeverUploaded, "damagedOrNeverUploaded"},
                                                {Kind::unknownAllocation, "unknownAllocation"}};
    for (const WholeMachineCandidate& candidate : candidates) {
        SCOPED_TRACE(candidate.path);
        // QJsonObject writes its keys sorted, so the encoder must emit extensionLowered,
        // logicalSizeBytes, path, placeholderClass, whatever the order here. The cast to double
        // rounds large sizes: 2^53 + 1 becomes 2^53.
        const QJsonObject object{{"path", QString::fromStdString(candidate.path)},
                                 {"extensionLowered", QString::fromStdString(candidate.extensionLowered)},
                                 {"logicalSizeBytes", static_cast<double>(candidate.logicalSizeBytes)},
                                 {"placeholderClass", kindNames.at(candidate.placeholderClass)}};
        const std::string payload = Store::encodeCandidate(candidate);
        // Compared byte for byte, so a changed key order, an added space or another way of
        // escaping fails even if the JSON means the same.
        EXPECT_EQ(payload, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
        const auto decoded = Store::decodeCandidate(payload);
        ASSERT_TRUE(decoded);
        // A size past 2^53 is stored as the nearest double, as the writer always stored it.
        if (std::abs(candidate.logicalSizeBytes) < (int64_t{1} << 53)) {
            EXPECT_EQ(*decoded, candidate);
        }
    }
}

TEST(ScanWorklistStore, WalksDirectoriesThroughTheCatalogue)
{
    // These are static because QCoreApplication keeps referring to argc and argv for as long as it
    // lives. QCoro::waitFor needs the application for its event loop.
    static int argc = 1;
    static char name[] = "ScanWorklistStoreTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    ovelmere::testing::TempDir folder;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folder / "catalogue.db").string())));
    // The store is bound to this pair, so create must be given what the open catalogue reports,
    // not made-up values.
    const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
    ASSERT_FALSE(pair.error);

    // The live core with one member replaced, so the reserve check does not depend on how full the
    // disk is.
    ScanWorklistCore core = ScanWorklistCore::live();
    core.availableBytes = [] { return std::optional<uint64_t>(Store::kCatalogueReserveBytes); };
    auto created = Store::create(core, pair.incarnation, pair.fileIdentity, {{.rootPath = "/r"}}, "JOB-A", {}, {}, {});
    ASSERT_TRUE(created.value) << created.failure->description();
    const Store& store = *created.value;

    // A root with no directories yet counts as unfinished; otherwise a scan that never started
    // would look complete.
    EXPECT_EQ(store.hasUnfinishedWork().value, true) << "never seeded";
    ASSERT_FALSE(store.seedDirectories("/r", {{"/r", 0}}));
    ASSERT_FALSE(store.seedDirectories("/r", {{"/r/other", 0}})) << "a second seed changes nothing";
    auto top = store.claim("/r");
    // A claim has three outcomes: a failure, a success with a directory, and a success with
    // nothing left. The message tells the first and last apart.
    ASSERT_TRUE(top.value && *top.value) << (top.failure ? top.failure->description() : "none");
    EXPECT_EQ((*top.value)->path, "/r");
    // Files and subdirectories found in a directory are staged under its claim; /r/sub, one level
    // deeper, becomes the next directory to claim.
    ASSERT_FALSE(store.stage(**top.value, {{.path = "/r/a.jpg", .extensionLowered = "jpg"}}, {{"/r/sub", 1}}));
    // Sealing ends the claim. The identity "id-r" given here is what wasVisited is asked about
    // further down.
    ASSERT_FALSE(store.seal(**top.value, "id-r", "{}"));

    auto sub = store.claim("/r");
    ASSERT_TRUE(sub.value && *sub.value);
    EXPECT_EQ((*sub.value)->path, "/r/sub");
    ASSERT_FALSE(store.stage(**sub.value, {{.path = "/r/sub/b.jpg"}, {.path = "/r/sub/c.jpg"}}, {}));
    // Abandoned: the next claim takes it again under a new generation and drops what was staged.
    auto again = store.claim("/r");
    ASSERT_TRUE(again.value && *again.value);
    // The same directory row under a new generation: the id names the work, the generation names
    // the claim on it.
    EXPECT_EQ((*again.value)->id, (*sub.value)->id);
    EXPECT_NE((*again.value)->generation, (*sub.value)->generation);
    // The old claim still has the right id but an outdated generation, so it can no longer seal
    // the directory.
    const auto stale = store.seal(**sub.value, std::nullopt, "{}");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->description(), "The discovery checkpoint lease is stale.");
    // Only b.jpg is staged this time, so c.jpg from the abandoned claim must not turn up again.
    ASSERT_FALSE(store.stage(**again.value, {{.path = "/r/sub/b.jpg"}}, {}));
    ASSERT_FALSE(store.seal(**again.value, std::nullopt, "{}"));

    const auto counts = store.counts();
    ASSERT_TRUE(counts.value);
    // a.jpg and the b.jpg of the second claim make 2; files left over from the abandoned claim
    // would raise the total.
    EXPECT_EQ(*counts.value, (Store::Counts{.total = 2, .pending = 2}));
    EXPECT_EQ(store.hasUnfinished("/r").value, false);
    EXPECT_EQ(store.hasUnfinishedWork().value, false);
    EXPECT_EQ(store.wasVisited("/r", "id-r").value, true);
    const auto none = store.claim("/r");
    ASSERT_TRUE(none.value);
    EXPECT_FALSE(*none.value);

    // Read back one directory at a time, from the id after the last one read.
    EXPECT_EQ(store.pendingBatch(0, 513, std::nullopt).failure->description(), "Invalid scan read batch size.");
    // The first batch starts after id 0. It stops at the end of /r although 512 leaves room for
    // the file in /r/sub as well.
    auto first = store.pendingBatch(0, 512, std::nullopt);
    ASSERT_TRUE(first.value && *first.value) << (first.failure ? first.failure->description() : "none");
    EXPECT_EQ((*first.value)->directoryPath, "/r");
    ASSERT_EQ((*first.value)->files.size(), 1u);
    EXPECT_EQ((*first.value)->files[0], (WholeMachineCandidate{.path = "/r/a.jpg", .extensionLowered = "jpg"}));
    // The last candidate id of one batch is the cursor for the next, and reading after the final
    // one gives an empty batch, not a failure.
    auto second = store.pendingBatch((*first.value)->candidateIDs.back(), 512, std::nullopt);
    ASSERT_TRUE(second.value && *second.value);
    EXPECT_EQ((*second.value)->directoryPath, "/r/sub");
    EXPECT_EQ((*second.value)->files.size(), 1u) << "only what was staged under the live claim";
    EXPECT_FALSE(*store.pendingBatch((*second.value)->candidateIDs.back(), 512, std::nullopt).value);
    // An empty list of roots matches nothing, unlike nullopt, which sets no limit on roots.
    EXPECT_FALSE(*store.pendingBatch(0, 512, std::vector<std::string>{}).value) << "no eligible root";
}
