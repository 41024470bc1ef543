/*
 * Pins down the saved File Import records: their exact text, what reading refuses, how version 1
 * jobs are made current, and how tries are counted and moved between a stage and an item. Many
 * tests start from the valid pair that job() makes, change one thing and check the outcome. row()
 * wraps a pair as the operation-log row that decodeSavedJob reads. It uses the same run number
 * that stopped() stamps on its tries, so the two disagree only where a case makes them.
 */
#include "app/scan/records/FileImportJobRecords.h"

#include <functional>

#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace ovelmere {
namespace {

constexpr int64_t kRun = 41;

// A folder pick with a new random id on each call, so two picks of the same path are still
// different items. The volume identity ends in two control bytes (7 + 2 = 9), which makes round
// trips cover bytes that are not plain text.
FileImportPick pick(const std::string& path)
{
    return {.itemID = QUuid::createUuid(), .path = path, .kind = FileImportPick::Kind::directory,
            .volumeIdentity = std::string("volume/\x01\x02", 9), .itemIdentity = "12/34/56"};
}

// A try record at rest: not running, nothing counted, and evidence that is present but has no
// dates. The evidence must exist because tests set dates through it without checking.
FileImportTries stopped()
{
    return {.runId = kRun, .evidence = FileImportTries::StageEvidence{}};
}

struct Job {
    FileImportJobChoice choice;
    FileImportJobControl control;
};

// The control is made from the choice's own job id, so the pair starts out consistent and a test
// has to break it on purpose.
Job job(size_t picks = 2)
{
    Job j;
    j.choice.jobID = QUuid::createUuid();
    j.choice.binding = {.incarnation = "INC", .fileIdentity = "FILE"};
    for (size_t i = 0; i < picks; ++i)
        j.choice.picks.push_back(pick("/home/ada/Pictures/" + std::to_string(i)));
    j.control = FileImportJobControl::fresh(j.choice.jobID);
    return j;
}

// Leaving the work binding out means no rebinding; the tests about rebinding pass one.
coreapi::CarryOnJob row(const std::string& choice, const std::string& control,
                        std::optional<std::string> workBinding = std::nullopt)
{
    coreapi::CarryOnJob r;
    r.runId = kRun;
    r.kind = "file_import";
    r.choiceJson = choice;
    r.controlJson = control;
    r.workBinding = std::move(workBinding);
    return r;
}

TEST(FileImportJobRecords, ANewJobsRecordsAreSortedUpperCaseAndRoundTripByteForByte)
{
    Job j = job();
    j.choice.picks[0].isLocalVolume = true;
    // The byte 0xff never occurs in valid UTF-8, so this path survives only if it is stored as
    // bytes and not as text.
    j.choice.picks[1].path = "/p/raw \xff bytes";
    j.control.settledItemIDs = {j.choice.picks[0].itemID};
    j.control.triesByStage["thumbnail"] = stopped();
    const std::string choice = encodedJobRecordJSON(j.choice).value();
    const std::string control = encodedJobRecordJSON(j.control).value();

    // In ascending key order "attemptID" comes first and "version" last, so the two ends of the
    // text show whether the keys were sorted.
    EXPECT_TRUE(control.starts_with("{\"attemptID\":")) << control;
    EXPECT_TRUE(control.ends_with("\"version\":2}")) << control;
    EXPECT_EQ(control.find("legacySelection"), std::string::npos);
    EXPECT_EQ(control.find("null"), std::string::npos) << "absent optionals are left out";
    EXPECT_NE(control.find(uuidRecordText(j.control.attemptID)), std::string::npos);
    // The pattern accepts lower-case digits too, so a wrongly cased id is found and fails the
    // comparison instead of being overlooked.
    const QRegularExpression uuid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    int uuids = 0;
    for (const std::string& text : {choice, control})
        for (auto it = uuid.globalMatch(QString::fromStdString(text)); it.hasNext(); ++uuids) {
            const QString found = it.next().captured();
            EXPECT_EQ(found, found.toUpper());
        }
    // Guards against a pattern that matches nothing. The pair holds eight ids: three in the choice
    // (the job and two picks) and five in the control (job, attempt, revision, culling request and
    // one settled item).
    EXPECT_GE(uuids, 7);

    const auto readChoice = decodeJobChoice(choice);
    const auto readControl = decodeJobControl(control);
    ASSERT_TRUE(readChoice && readControl);
    EXPECT_EQ(*readChoice, j.choice);
    EXPECT_EQ(*readControl, j.control);
    // Equal values would not reveal a changed key order or number form, so the text is compared as
    // well.
    EXPECT_EQ(encodedJobRecordJSON(*readChoice), choice);
    EXPECT_EQ(encodedJobRecordJSON(*readControl), control);
    // Equality ignores captureLifetime, so the comparison above cannot show that reading leaves it
    // unset.
    EXPECT_EQ(readChoice->picks[0].captureLifetime, nullptr);

    const auto saved = decodeSavedJob(row(choice, control));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->legacy);
    EXPECT_EQ(saved->control, j.control);
}

TEST(FileImportJobRecords, UnreadableFormsAreRefusedWhole)
{
    Job j = job();
    const std::string choice = encodedJobRecordJSON(j.choice).value();
    const std::string control = encodedJobRecordJSON(j.control).value();
    // Replaces the first occurrence of `from`. The expectation names the text that was not found
    // before replace throws for a position past the end.
    const auto edited = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string picked = QJsonDocument(pick("/again").toJson()).toJson(QJsonDocument::Compact).toStdString();
    // Puts the table in front of "revision", a key the encoded control contains. A new job has no
    // re-chosen picks, so the inserted key does not appear twice.
    const auto reselected = [&](const std::string& table) {
        return edited(control, "\"revision\"", "\"reselectedPicks\":" + table + ",\"revision\"");
    };
    struct Case {
        const char* name;
        std::string control;
        bool readable;
    };
    // The readable cases show what is tolerated: null for an absent optional, and unknown keys.
    // The version 4294967298 is 2^32 + 2; cut to 32 bits it would read as a valid 2, so the range
    // has to be checked before narrowing.
    const Case cases[] = {
        {"re-chosen picks by item id", reselected("{\"" + uuidRecordText(j.choice.picks[1].itemID) + "\":" + picked + "}"),
         true},
        {"re-chosen picks null read as absent", reselected("null"), true},
        {"re-chosen picks not a table", reselected("[]"), false},
        {"re-chosen pick under a key that is no id", reselected("{\"first\":" + picked + "}"), false},
        {"re-chosen pick that does not read", reselected("{\"" + uuidRecordText(j.choice.picks[1].itemID) + "\":{}}"),
         false},
        {"stage in another letter case", edited(control, "\"intake\"", "\"Intake\""), false},
        {"unknown stage", edited(control, "\"intake\"", "\"culling\""), false},
        {"retry item null reads as absent", edited(control, "\"revision\"", "\"retryItemID\":null,\"revision\""), true},
        {"unknown key ignored", edited(control, "\"revision\"", "\"extra\":[1],\"revision\""), true},
        {"missing required key", edited(control, "\"triesByStage\":{},", ""), false},
        {"wrong type", edited(control, "\"version\":2", "\"version\":\"2\""), false},
        {"version past the int range", edited(control, "\"version\":2", "\"version\":4294967298"), false},
        {"legacy picks key not an integer",
         edited(control, "\"revision\"",
                "\"legacySelection\":{\"binding\":{\"incarnation\":\"I\",\"fileIdentity\":\"F\"},\"picks\":{\"x\":" +
                    QJsonDocument(j.choice.picks[0].toJson()).toJson(QJsonDocument::Compact).toStdString() +
                    "},\"settledPaths\":[],\"forgottenIndices\":[]},\"revision\""),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeJobControl(c.control).has_value(), c.readable);
        // The choice is good throughout, so the whole job reads exactly when its control does. The
        // re-chosen pick has an id of its own and therefore also passes the consistency rules.
        EXPECT_EQ(decodeSavedJob(row(choice, c.control)).has_value(), c.readable);
    }
    // The pair itself is readable; the run's kind alone rules it out.
    coreapi::CarryOnJob scan = row(choice, control);
    scan.kind = "scan";
    EXPECT_EQ(decodeSavedJob(scan), std::nullopt);
}

TEST(FileImportJobRecords, LegacySelectionPickKeysReadAsIndices)
{
    FileImportLegacySelection selection{.binding = {"I", "F"}};
    // JSON keys are text, so the indices travel as "0" and "7". The gap between them shows that
    // the key is read and not the position in the table.
    selection.picks = {{0, pick("/a")}, {7, pick("/h")}};
    Job j = job();
    j.control.legacySelection = selection;
    const auto read = decodeJobControl(encodedJobRecordJSON(j.control).value());
    ASSERT_TRUE(read && read->legacySelection);
    EXPECT_EQ(read->legacySelection->picks.size(), 2u);
    EXPECT_TRUE(read->legacySelection->picks.contains(7));
    EXPECT_NE(encodedJobRecordJSON(j.control)->find("legacySelection"), std::string::npos);
}

TEST(FileImportJobRecords, PicksThatDifferOnlyInLocalVolumeAreNotEqual)
{
    FileImportPick a = pick("/a");
    FileImportPick b = a;
    // Unset and false are different values: a pick with no recorded answer does not equal one
    // recorded as not local.
    b.isLocalVolume = false;
    EXPECT_NE(a, b);
    b.isLocalVolume.reset();
    bool released = false;
    b.captureLifetime = std::make_shared<FileImportPick::CaptureLifetime>();
    b.captureLifetime->release = [&] { released = true; };
    EXPECT_EQ(a, b) << "the capture takes no part in equality";
    // `b` holds the only pointer to the capture, so assigning `a`, which has none, runs the
    // release at once. This has to happen before the scope ends, because `released` is declared
    // after `b` and is destroyed first.
    b = a;
    EXPECT_TRUE(released);
}

TEST(FileImportJobRecords, ChoiceChecks)
{
    struct Case {
        const char* name;
        std::function<void(FileImportJobChoice&)> change;
        bool wellFormed;
    };
    // The explicit length 4 keeps the NUL and the "b" behind it; built from the plain literal, the
    // string would stop at "/a" and be a valid path.
    const Case cases[] = {
        {"as made", [](FileImportJobChoice&) {}, true},
        {"relative path", [](FileImportJobChoice& c) { c.picks[0].path = "Pictures"; }, false},
        {"NUL byte", [](FileImportJobChoice& c) { c.picks[0].path = std::string("/a\0b", 4); }, false},
        {"same item twice", [](FileImportJobChoice& c) { c.picks[1].itemID = c.picks[0].itemID; }, false},
        {"no picks", [](FileImportJobChoice& c) { c.picks.clear(); }, false},
        {"empty file identity", [](FileImportJobChoice& c) { c.binding.fileIdentity.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job j = job();
        c.change(j.choice);
        EXPECT_EQ(j.choice.isWellFormed(), c.wellFormed);
    }
}

TEST(FileImportJobRecords, ControlConsistency)
{
    struct Case {
        const char* name;
        std::function<void(Job&)> change;
        bool consistent;
    };
    // Ids are random and each case gets a new job, so a case can name an item only by its position
    // in the job it is handed.
    const auto id = [](Job& j, size_t i) { return j.choice.picks[i].itemID; };
    // The pair is consistent before each change, as the first case shows, so a refusal comes from
    // the change alone. A failure count of 0 is refused without settled items because its presence
    // matters, not its value. Three tries are refused because counting stops at 2.
    const Case cases[] = {
        {"fresh", [](Job&) {}, true},
        {"failure count without settled items", [](Job& j) { j.control.settledFailureCount = 0; }, false},
        {"settled retry item",
         [&](Job& j) {
             // The intake tries are set here just as in the valid case that follows, which leaves
             // one thing wrong: the item to retry is already settled.
             j.control.retryItemID = id(j, 0);
             j.control.triesByStage["intake"] = stopped();
             j.control.settledItemIDs = {id(j, 0)};
         },
         false},
        {"retry item with intake tries",
         [&](Job& j) {
             // A retry item may stand beside stage-wide intake tries; movingIntakeTriesToItem is
             // what later hands those tries to the item.
             j.control.retryItemID = id(j, 0);
             j.control.triesByStage["intake"] = stopped();
         },
         true},
        {"lower-case item tries key",
         [&](Job& j) {
             // The id is right and only its letter case is wrong. Keys are compared as text, so a
             // lower-case key would not be found by a lookup with uuidRecordText.
             j.control.intakeTriesByItem = {{QString::fromStdString(uuidRecordText(id(j, 0))).toLower().toStdString(),
                                             stopped()}};
         },
         false},
        {"three tries without progress", [](Job& j) { j.control.triesByStage["thumbnail"] = stopped(),
                                                       j.control.triesByStage["thumbnail"].triesWithoutProgress = 3; },
         false},
        {"start without a sign of life",
         [](Job& j) {
             // A start date alone gives no length for the try: reconciled needs both dates to tell
             // how long it lived.
             FileImportTries t = stopped();
             t.evidence->startedAt = 10;
             j.control.triesByStage["thumbnail"] = t;
         },
         false},
        {"running without dates",
         [](Job& j) {
             // With neither date, a running try could not be judged after the application died in
             // it.
             FileImportTries t = stopped();
             t.running = true;
             j.control.triesByStage["intake"] = t;
         },
         false},
        {"running thumbnail during intake",
         [](Job& j) {
             FileImportTries t = stopped();
             t.running = true;
             // Both dates are set so that the record is complete and only the stage is wrong: the
             // control is still in intake, so no thumbnail try can be running. The same record at
             // rest is accepted in the next case.
             t.evidence->startedAt = t.evidence->aliveAt = 5;
             j.control.triesByStage["thumbnail"] = t;
         },
         false},
        {"stopped thumbnail during intake", [](Job& j) { j.control.triesByStage["thumbnail"] = stopped(); }, true},
        {"tries of another run",
         [](Job& j) {
             j.control.triesByStage["thumbnail"] = stopped();
             // Tries belong to the run they were counted in, so 42 is refused when the control is
             // checked for run 41.
             j.control.triesByStage["thumbnail"].runId = kRun + 1;
         },
         false},
        {"settled and forgotten at once",
         [&](Job& j) { j.control.settledItemIDs = j.control.forgottenItemIDs = {id(j, 1)}; }, false},
        {"replacement keeps the old id",
         [&](Job& j) { j.control.reselectedPicks = {{id(j, 0), j.choice.picks[0]}}; }, false},
        {"replacement with its own id",
         [&](Job& j) { j.control.reselectedPicks = {{id(j, 0), pick("/new")}}; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job j = job();
        c.change(j);
        EXPECT_EQ(j.control.isConsistent(j.choice, kRun), c.consistent);
    }
}

TEST(FileImportJobRecords, LegacyConversionAndRebinding)
{
    const std::vector<std::string> paths{"/0", "/1", "/2", "/3", "/4", "/5"};
    FileImportLegacySelection selection{.binding = {"I", "F"}};
    // Listed out of order on purpose: the map sorts by index, so the converted picks come out as
    // 0, 2, 5, in the order of the version 1 paths.
    selection.picks = {{5, pick("/5")}, {0, pick("/0")}, {2, pick("/2")}};
    const auto converted = convertingLegacyChoice(paths, QUuid::createUuid(), selection);
    ASSERT_TRUE(converted);
    ASSERT_EQ(converted->picks.size(), 3u);
    EXPECT_EQ(converted->picks[0].path, "/0");
    EXPECT_EQ(converted->picks[1].path, "/2");
    EXPECT_EQ(converted->picks[2].path, "/5");

    FileImportLegacySelection outOfRange = selection;
    // Six paths have the indices 0 to 5, so 6 points past the end and the whole selection is
    // refused, not just this pick.
    outOfRange.picks.emplace(6, pick("/6"));
    EXPECT_EQ(convertingLegacyChoice(paths, QUuid::createUuid(), outOfRange), std::nullopt);
    FileImportLegacySelection forgottenPick = selection;
    forgottenPick.forgottenIndices = {2};
    const auto withForgotten = convertingLegacyChoice(paths, QUuid::createUuid(), forgottenPick);
    ASSERT_TRUE(withForgotten) << "a pick forgotten by its index stays, to be read as forgotten";
    EXPECT_EQ(withForgotten->picks.size(), 3u);
    FileImportLegacySelection settledPick = selection;
    // Unlike a forgotten pick, one whose path is already settled contradicts the selection. The
    // conversion gives nothing instead of quietly dropping that pick.
    settledPick.settledPaths = {"/2"};
    EXPECT_EQ(convertingLegacyChoice(paths, QUuid::createUuid(), settledPick), std::nullopt);

    const FileImportJobChoice& c = *converted;
    // The binding text splits at its first colon: "J:F:x" becomes "J" and "F:x", so a file
    // identity may contain colons but an incarnation may not. Text without a colon or with an
    // empty part gives nothing, while no text at all leaves the choice as it was.
    EXPECT_EQ(c.rebound(std::nullopt), c);
    EXPECT_EQ(c.rebound(std::string("I:F")), c);
    EXPECT_EQ(c.rebound(std::string("I:")), std::nullopt);
    EXPECT_EQ(c.rebound(std::string("IF")), std::nullopt);
    EXPECT_EQ(c.rebound(std::string("J:F:x"))->binding, (ScanCatalogueBindingValue{"J", "F:x"}));
}

TEST(FileImportJobRecords, SavedJobsOfTheOlderForms)
{
    const std::string choice = R"({"version":1,"paths":["/a","/b"]})";
    const auto legacy = decodeSavedJob(row(choice, R"({"version":1,"settledPaths":[]})"));
    ASSERT_TRUE(legacy);
    EXPECT_TRUE(legacy->legacy);
    EXPECT_TRUE(legacy->settledPaths.empty());
    // A settled path has to be one of the choice's paths, and "/c" is not. The next check breaks
    // the same kind of rule by index, since two paths allow only 0 and 1.
    EXPECT_EQ(decodeSavedJob(row(choice, R"({"version":1,"settledPaths":["/c"]})")), std::nullopt);
    EXPECT_EQ(decodeSavedJob(row(choice, R"({"version":1,"settledPaths":[],"forgottenIndices":[2]})")), std::nullopt)
        << "and no later form is tried";

    // A version 1 choice whose control was rewritten with a legacy selection, read under the
    // run's work binding.
    Job j = job();
    FileImportLegacySelection selection{.binding = {"I", "F"}};
    selection.picks = {{1, pick("/b")}};
    j.control.legacySelection = selection;
    j.control.triesByStage["intake"] = stopped();
    // The selection's own binding is I:F, so finding K:G in the choice shows that the run's work
    // binding replaces it.
    const auto tracked = decodeSavedJob(row(choice, encodedJobRecordJSON(j.control).value(), "K:G"));
    ASSERT_TRUE(tracked);
    EXPECT_FALSE(tracked->legacy);
    EXPECT_EQ(tracked->choice.binding, (ScanCatalogueBindingValue{"K", "G"}));
    // Only selected paths become picks: "/a", at index 0, is not in the selection and stays out.
    ASSERT_EQ(tracked->choice.picks.size(), 1u);
    EXPECT_EQ(tracked->control.intakeItemID, selection.picks[1].itemID) << "the one open pick takes the intake tries";
    EXPECT_FALSE(tracked->control.triesByStage.contains("intake"));

    // The pick's path forgotten by its index: the job reads it as a forgotten item, so that it
    // is done and closes like one forgotten by its id; its tries cannot stay.
    j.control.triesByStage.clear();
    j.control.legacySelection->forgottenIndices = {1};
    const auto forgotten = decodeSavedJob(row(choice, encodedJobRecordJSON(j.control).value()));
    ASSERT_TRUE(forgotten);
    EXPECT_EQ(forgotten->control.forgottenItemIDs, std::set<QUuid>{selection.picks[1].itemID});
    j.control.intakeTriesByItem = {{uuidRecordText(selection.picks[1].itemID), stopped()}};
    EXPECT_EQ(decodeSavedJob(row(choice, encodedJobRecordJSON(j.control).value())), std::nullopt);
    j.control.intakeTriesByItem.reset();

    Job current = job();
    // This pair is current and needs no conversion, yet a work binding that cannot be split still
    // makes the job unreadable; there is no falling back on the saved binding.
    EXPECT_EQ(decodeSavedJob(row(encodedJobRecordJSON(current.choice).value(),
                                 encodedJobRecordJSON(current.control).value(), "nocolon")),
              std::nullopt);
}

TEST(FileImportJobRecords, IntakeTriesMoveToTheOnlyOpenPick)
{
    Job two = job(2);
    two.control.triesByStage["intake"] = stopped();
    // Two picks are open and no retry item is named, so nothing tells which item the tries belong
    // to and they are dropped.
    const FileImportJobControl dropped = two.control.movingIntakeTriesToItem(two.choice);
    EXPECT_FALSE(dropped.intakeItemID);
    EXPECT_FALSE(dropped.triesByStage.contains("intake"));

    // With the first pick settled, the second is the only one open and takes the tries. Asking for
    // the intake stage's tries then reads the entry of that item.
    two.control.settledItemIDs = {two.choice.picks[0].itemID};
    const FileImportJobControl moved = two.control.movingIntakeTriesToItem(two.choice);
    EXPECT_EQ(moved.intakeItemID, two.choice.picks[1].itemID);
    EXPECT_EQ(moved.tries(FileImportStage::intake), stopped());

    Job bare = job(1);
    // The item is named but has no tries of its own, while the stage does have some. Returning the
    // stage's would charge this item with tries that may belong to another.
    bare.control.intakeItemID = bare.choice.picks[0].itemID;
    bare.control.triesByStage["intake"] = stopped();
    EXPECT_EQ(bare.control.tries(FileImportStage::intake), std::nullopt)
        << "an item's intake tries never fall back to the stage's";
}

TEST(FileImportJobRecords, StageTries)
{
    using P = FileImportTries::Progress;
    FileImportTries t = stopped();
    t.triesWithoutProgress = 1;
    // The best progress so far is all zeros, so reporting zeros again is no advance and the count
    // stays. One covered thumbnail raises a single counter, which is enough to clear it.
    t.noteProgress(P{});
    EXPECT_EQ(t.triesWithoutProgress, 1);
    t.noteProgress(P{.coveredThumbnails = 1});
    EXPECT_EQ(t.triesWithoutProgress, 0);

    FileImportTries idle = stopped();
    const FileImportTries before = idle;
    // Nine settled items would be progress for a running try. Here the whole record has to stay as
    // it was, including the best progress in its evidence.
    idle.finishTry(P{.settledItems = 9}, true);
    EXPECT_EQ(idle, before) << "a try that is not running is not finished";

    FileImportTries full = stopped();
    full.running = true;
    // The count is already at its ceiling. A third try would make it 3, which isConsistent
    // refuses, and the saved job could no longer be read.
    full.triesWithoutProgress = 2;
    full.finishTry(P{}, true);
    EXPECT_EQ(full.triesWithoutProgress, 2);
    EXPECT_FALSE(full.running);

    // A try the application died in: short-lived, outside a debugger and without progress counts.
    struct Case {
        double lived;
        bool debugger;
        int64_t tries;
    };
    // `lived` is the time from startedAt to aliveAt. 179.9 seconds lies just under
    // kShortLivedSeconds and counts, while exactly 180.0 does not. A negative span, as after a
    // clock set back, is not taken for a short life, and the 10 seconds under a debugger are
    // excused.
    for (const Case c : {Case{179.9, false, 1}, Case{180.0, false, 0}, Case{-1.0, false, 0}, Case{10.0, true, 0}}) {
        SCOPED_TRACE(c.lived);
        FileImportTries stored = stopped();
        stored.running = true;
        stored.startedUnderDebugger = c.debugger;
        stored.evidence->startedAt = 1000.0;
        stored.evidence->aliveAt = 1000.0 + c.lived;
        const FileImportTries judged = FileImportTries::reconciled(stored, kRun, P{});
        EXPECT_EQ(judged.triesWithoutProgress, c.tries);
        EXPECT_FALSE(judged.running);
    }
    FileImportTries otherRun = stopped();
    // Tries of another run are not carried over: the count falls from 2 to 0 and the run becomes
    // 41. The best progress begins at the 3 items already settled, so they cannot later pass for
    // new progress, while atStart is left at zero.
    otherRun.runId = 7;
    otherRun.triesWithoutProgress = 2;
    const FileImportTries replaced = FileImportTries::reconciled(otherRun, kRun, P{.settledItems = 3});
    EXPECT_EQ(replaced.runId, kRun);
    EXPECT_EQ(replaced.triesWithoutProgress, 0);
    EXPECT_EQ(replaced.evidence->best, (P{.settledItems = 3}));
    EXPECT_EQ(replaced.evidence->atStart, P{});

    FileImportTries alive = stopped();
    alive.running = true;
    alive.evidence->startedAt = alive.evidence->aliveAt = 50;
    // The sign of life only moves forward: 40 is earlier than 50 and is ignored, 60 is taken.
    // Otherwise a clock set back could make a long try look short-lived and count against its
    // stage.
    alive.markAlive(40);
    EXPECT_EQ(alive.evidence->aliveAt, 50);
    alive.markAlive(60);
    EXPECT_EQ(alive.evidence->aliveAt, 60);
}

TEST(FileImportJobRecords, LegacyItemIDsAreStableAndDependOnEveryInput)
{
    const ScanCatalogueBindingValue binding{"INC", ""};
    const QUuid id = legacyItemID(binding, 5, 0, "/p");
    EXPECT_EQ(legacyItemID(binding, 5, 0, "/p"), id);
    // One input changes at a time, first the index, then the run, then the incarnation, and each
    // must move the id. The fixed texts at the end pin the calculation itself, which comparing ids
    // within one run of the test cannot do.
    EXPECT_NE(legacyItemID(binding, 5, 1, "/p"), id);
    EXPECT_NE(legacyItemID(binding, 6, 0, "/p"), id);
    EXPECT_NE(legacyItemID({"INC2", ""}, 5, 0, "/p"), id);
    // Length-prefixed pieces: moving a byte between pieces changes the id.
    EXPECT_NE(legacyItemID({"IN", "C"}, 5, 0, "/p"), legacyItemID({"INC", ""}, 5, 0, "/p"));
    // The first 16 bytes of SHA-256 over the pieces, each after its 8-byte big-endian length, unmodified:
    // saved jobs of the first version name their items by these ids on every machine.
    EXPECT_EQ(id.toString(QUuid::WithoutBraces), "cdea460e-3bf3-4547-c0fb-39cd3fd02a61");
    // QUuid writes its text in lower case; the records hold the same ids in upper case, through
    // uuidRecordText.
    EXPECT_EQ(legacyItemID({"", ""}, 0, 0, "").toString(QUuid::WithoutBraces), "dbfab687-b97a-327e-5803-4d3c747f5654");
}

}  // namespace
}  // namespace ovelmere
