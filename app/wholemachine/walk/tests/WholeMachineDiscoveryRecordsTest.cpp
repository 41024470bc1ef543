/*
 * Checks the discovery records in memory, with no drive read. One drive's flags and reasons are
 * turned into a single sentence, its notes, errors and saved counts are held to their limits, and
 * several drive records are combined into the result of a run. The JSON tests send the same
 * records through text and back, and refuse those with missing or mistyped fields. The last test
 * holds the exclusion keys, their wording and their groups in step with each other.
 */
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

#include <limits>

#include <QJsonDocument>
#include <gtest/gtest.h>

#include "app/wholemachine/walk/WholeMachineDiscoveryJson.h"
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"

using namespace ovelmere;

namespace {
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
}

// The rules compete, so the blocks set several marks at once to show which wins: the checkpoint
// reason comes before the unwalked reason, and a lost drive before a stop. An empty result means
// the drive is finished.
TEST(WholeMachineRootDiscovery, UnfinishedReasonTakesTheFirstRuleThatApplies)
{
    WholeMachineRootDiscovery fresh;
    EXPECT_EQ(fresh.kindLabel, "Unknown");
    EXPECT_EQ(fresh.unfinishedReason(), "This drive was not looked through. The reason was not recorded.");

    // Both reasons are set and walked is left alone, yet the checkpoint text is returned rather
    // than the sentence about the connection.
    WholeMachineRootDiscovery checkpoint;
    checkpoint.notWalkedReason = "This drive was not connected.";
    checkpoint.checkpointIncompleteReason = "Some folders on this drive have not been looked through yet.";
    EXPECT_EQ(checkpoint.unfinishedReason(), "Some folders on this drive have not been looked through yet.");

    WholeMachineRootDiscovery gone;
    gone.walked = true;
    gone.cancelled = true;
    gone.becameUnreachableDuringWalk = true;
    EXPECT_EQ(gone.unfinishedReason(), "The drive was disconnected, or stopped answering, while it was being read.");

    // A stop with stoppedByUser unset reads as a plain stop; only true changes the wording to "You
    // stopped".
    WholeMachineRootDiscovery stopped;
    stopped.walked = true;
    stopped.cancelled = true;
    EXPECT_EQ(stopped.unfinishedReason(), "The scan stopped while this drive was being looked through.");
    stopped.stoppedByUser = true;
    EXPECT_EQ(stopped.unfinishedReason(), "You stopped the scan while this drive was being looked through.");

    WholeMachineRootDiscovery done;
    done.walked = true;
    EXPECT_FALSE(done.unfinishedReason());
}

TEST(WholeMachineRootDiscovery, UnwalkedReasonsBecomeSentences)
{
    struct Case {
        std::optional<std::string> reason;
        const char* sentence;
    };
    // Blank text counts as no reason, and surrounding white space is dropped. Known reasons are
    // replaced by fixed sentences; other text gets a capital and a full stop, unless it already
    // ends a sentence: "it broke!" keeps its mark and does not become "It broke!.".
    const Case cases[] = {
        {std::nullopt, "This drive was not looked through. The reason was not recorded."},
        {"  \n", "This drive was not looked through. The reason was not recorded."},
        {"  Not looked through: no access to /media/u/Card\n", "Ovelmere was not given permission to read this drive."},
        {"Time Machine destination of this computer", "This is a Time Machine backup drive. Backups are never scanned."},
        {"the root does not exist or is not mounted", "This drive was not connected."},
        {"The drive is no longer connected", "The drive is no longer connected."},
        {"something odd happened", "Something odd happened."},
        {"it broke!", "It broke!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.value_or("(none)"));
        EXPECT_EQ(wholeMachineUnwalkedReasonText(c.reason), c.sentence);
    }
}

TEST(WholeMachineRootDiscovery, NotesAndErrorsStayBounded)
{
    WholeMachineRootDiscovery record;
    // One more than the limit: notes 0 to 39 fill the list and "note 40" is dropped, so the
    // earliest notes are the ones kept.
    for (int i = 0; i < 41; ++i)
        record.addTechnicalNote("note " + std::to_string(i));
    record.addTechnicalNote("note 0");
    ASSERT_TRUE(record.technicalNotes);
    EXPECT_EQ(record.technicalNotes->size(), 40u);
    EXPECT_EQ(record.technicalNotes->back(), "note 39");

    // Unlike the samples, the count goes on past the limit: 41 equal errors leave 40 samples and a
    // count of 41.
    for (int i = 0; i < 41; ++i)
        record.recordError("same");
    EXPECT_EQ(record.errorSamples.size(), 40u);
    EXPECT_EQ(record.errorCount, 41);
    // At the largest int64_t the count stays put, since adding one would overflow a signed
    // integer.
    record.errorCount = kMax;
    record.recordError("more");
    EXPECT_EQ(record.errorCount, kMax);
}

// An empty return means the counts are acceptable. The byte total of -5 is still in place when the
// exclusion is set to -1, so the failure comes from the exclusion count alone.
TEST(WholeMachineRootDiscovery, SavedCountsMayNotBeNegativeExceptBytes)
{
    WholeMachineRootDiscovery record;
    record.localBytes = -5;
    EXPECT_FALSE(record.validateSavedCounts());
    record.exclusions["hidden"] = -1;
    const auto failure = record.validateSavedCounts();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description(), "The saved directory metrics contain a negative count.");
}

TEST(WholeMachineDiscoveryResult, PartialAndTotals)
{
    WholeMachineRootDiscovery notWalked;
    WholeMachineDiscoveryResult result{.roots = {notWalked}};
    EXPECT_FALSE(result.isPartial()) << "a drive never walked does not make an ordinary run partial";
    result.isLibrarySearch = true;
    EXPECT_TRUE(result.isPartial());

    WholeMachineRootDiscovery blocked;
    // This drive was walked and not cancelled; a single blocked folder is enough to make the run
    // partial.
    blocked.walked = true;
    blocked.blockedDirectories = ScanWorklistStore::BlockedDirectories{.count = 1};
    EXPECT_TRUE((WholeMachineDiscoveryResult{.roots = {blocked}}).isPartial());
    EXPECT_TRUE((WholeMachineDiscoveryResult{.cancelled = true}).isPartial());
    // Folders that could not be opened leave nothing another walk would finish; a lost drive does.
    EXPECT_FALSE((WholeMachineDiscoveryResult{.roots = {blocked}}).endedShortOfItsDrives());
    // Copied from the blocked drive with one flag added, so that flag alone turns the answer to
    // true.
    WholeMachineRootDiscovery lost = blocked;
    lost.becameUnreachableDuringWalk = true;
    EXPECT_TRUE((WholeMachineDiscoveryResult{.roots = {lost}}).endedShortOfItsDrives());
    EXPECT_TRUE((WholeMachineDiscoveryResult{.cancelled = true}).endedShortOfItsDrives());

    WholeMachineRootDiscovery a;
    WholeMachineRootDiscovery b;
    // The plain sum would be kMax + 4, so the total has to stop at kMax instead of wrapping. The
    // member pointer lets one function add up whichever counter is asked for.
    a.mediaCandidates = kMax - 1;
    b.mediaCandidates = 5;
    a.directoriesVisited = 3;
    b.directoriesVisited = 4;
    const WholeMachineDiscoveryResult two{.roots = {a, b}};
    EXPECT_EQ(two.total(&WholeMachineRootDiscovery::mediaCandidates), kMax);
    EXPECT_EQ(two.total(&WholeMachineRootDiscovery::directoriesVisited), 7);
    EXPECT_EQ(WholeMachineDiscoveryResult{}.total(&WholeMachineRootDiscovery::filesSeen), 0);
}

TEST(WholeMachineDiscoveryJson, RoundTripsAndRefusesWrongRecords)
{
    WholeMachineRootDiscovery record;
    record.rootPath = "/media/u/Card";
    record.walked = true;
    record.stoppedByUser = false;
    record.technicalNotes = std::vector<std::string>{"a note"};
    record.blockedDirectories = ScanWorklistStore::BlockedDirectories{.count = 2, .samples = {{"/x", "why"}}};
    // A double would round this to 9'007'199'254'740'992, and the comparison of the whole record
    // below would then fail.
    record.directoriesVisited = 9'007'199'254'740'993;  // beyond a double's exact integers
    // The zero entry has to survive as well: a map that lost "/proc" would no longer equal the
    // original.
    record.exclusions = {{"hidden", 3}, {"/proc", 0}};
    record.libraries = {{.path = "/media/u/Card/a.lrcat", .kind = ".lrcat", .classification = "Lightroom catalog",
                         .depthBelowRoot = 1}};
    record.placeholderSightings = {{.path = "/p.jpg", .logicalSizeBytes = 10}};
    record.elapsedSeconds = 1.5;
    const auto back = decodeRootDiscovery(encodeRootDiscovery(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);

    // An absent counter refuses the whole record; it is not read as 0.
    QJsonObject missing = toJson(record);
    missing.remove("filesSeen");
    EXPECT_FALSE(rootDiscoveryFromJson(missing));
    QJsonObject wrongType = toJson(record);
    // The number 1 is not accepted in place of true.
    wrongType.insert("walked", 1);
    EXPECT_FALSE(rootDiscoveryFromJson(wrongType));
    // An optional field may be null, and a key the reader does not know is ignored.
    QJsonObject nullOptional = toJson(record);
    nullOptional.insert("notWalkedReason", QJsonValue::Null);
    nullOptional.insert("unknownKey", 4);
    EXPECT_TRUE(rootDiscoveryFromJson(nullOptional));

    const WholeMachineCandidate candidate{.path = "/a.jpg", .extensionLowered = "jpg", .logicalSizeBytes = 4};
    QJsonObject written = toJson(candidate);
    // An unset optional is left out of the object altogether.
    EXPECT_FALSE(written.contains("plainFileDates"));
    // Unrecognised class text refuses the candidate rather than falling back to a default.
    written.insert("placeholderClass", "Local");
    EXPECT_FALSE(candidateFromJson(written));
    WholeMachineCandidate dated = candidate;
    dated.plainFileDates = WholeMachineFileDates{.created = 1, .modified = 2};
    EXPECT_EQ(candidateFromJson(toJson(dated)), dated);
}

TEST(WholeMachineExclusionKeys, EveryKeyHasWordingAndGroupsUseOnlyKnownKeys)
{
    const auto& keys = wholeMachineExclusionKeys();
    EXPECT_EQ(keys.front(), "/proc");
    for (const std::string& key : keys)
        EXPECT_TRUE(wholeMachineExclusionWording().contains(key)) << key;
    // Each member must be a known key, and the members must number as many as the keys, so a new
    // key added without a group makes the two sizes differ.
    size_t grouped = 0;
    for (const auto& [label, members] : wholeMachineExclusionGroups())
        for (const std::string& member : members) {
            EXPECT_NE(std::find(keys.begin(), keys.end(), member), keys.end()) << member;
            ++grouped;
        }
    EXPECT_EQ(grouped, keys.size());
}
