/*
 * Exercises the preference store, the JSON nesting check and the Base64 codec through their public
 * calls. Several tests build a store on a path in a fresh temporary folder, change it, write it
 * with synchronize and then judge the result from outside, by reading the file's text or opening a
 * second store on the same path. The tests of damaged or mistyped files go the other way: they
 * write the file first, open a store on it, then check what is reported, what is copied aside and
 * what remains.
 */
#include "platform/prefs/Preferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/JsonNesting.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::platform;
namespace fs = std::filesystem;

namespace {

using ovelmere::testing::readText;

}  // namespace

TEST(Preferences, DefaultsAnswerUntilAValueIsStored)
{
    ovelmere::testing::TempDir dir;
    Preferences prefs(dir / "preferences.json");
    prefs.registerDefaults({{"imagesPerPage", 50}, {"showVideos", true}});

    EXPECT_EQ(prefs.integerValue("imagesPerPage"), 50);
    EXPECT_TRUE(prefs.boolValue("showVideos"));
    // A default answers reads without counting as stored, although integerValue has just returned
    // 50.
    EXPECT_FALSE(prefs.hasStoredValue("imagesPerPage"));
    EXPECT_FALSE(prefs.value("neverRegistered").has_value());

    prefs.setInteger("imagesPerPage", 200);
    EXPECT_EQ(prefs.integerValue("imagesPerPage"), 200);
    // Removing the stored 200 uncovers the registered default again.
    prefs.remove("imagesPerPage");
    EXPECT_EQ(prefs.integerValue("imagesPerPage"), 50);
}

TEST(Preferences, TypedReadsConvertLikeADefaultsDatabase)
{
    ovelmere::testing::TempDir dir;
    Preferences prefs(dir / "preferences.json");
    prefs.set("number", 2.75);
    prefs.set("text", "12");
    prefs.set("yes", "YES");
    prefs.set("list", nlohmann::json::array({"a", "b"}));
    prefs.set("mixedList", nlohmann::json::array({"a", 1}));

    // The fraction is cut off, not rounded: 2.75 reads as 2, where rounding would give 3.
    EXPECT_EQ(prefs.integerValue("number"), 2);
    EXPECT_DOUBLE_EQ(prefs.doubleValue("text"), 12.0);
    EXPECT_TRUE(prefs.boolValue("yes"));
    EXPECT_TRUE(prefs.boolValue("number"));
    EXPECT_EQ(prefs.stringValue("number"), "2.75");
    EXPECT_EQ(prefs.stringList("list"), (std::vector<std::string>{"a", "b"}));
    // One element that is not a string refuses the whole list, so the caller never gets a
    // shortened one holding just "a".
    EXPECT_FALSE(prefs.stringList("mixedList").has_value());
    // An integer read cannot tell a missing key from a stored 0; the string read can, since it
    // answers with nothing.
    EXPECT_EQ(prefs.integerValue("missing"), 0);
    EXPECT_FALSE(prefs.stringValue("missing").has_value());
}

TEST(Preferences, SynchronizeWritesDurablyAndAReopenReadsEveryType)
{
    ovelmere::testing::TempDir dir;
    // Neither folder of this path exists yet, so synchronize has to make both before it can write.
    const fs::path file = dir / "config/Ovelmere/preferences.json";
    // Zero would end a C string, and 250 and 255 never occur in valid UTF-8, so these bytes
    // survive only if data is encoded rather than stored as text.
    const std::vector<uint8_t> bookmark{0, 1, 2, 250, 255};
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    {
        // This store ends with the block, so the one opened later can know only what reached the
        // file.
        Preferences prefs(file);
        prefs.registerDefaults({{"defaultOnly", 7}});
        prefs.setString("name", "Ovelmere \"quoted\"");
        prefs.setData("folderBookmark", bookmark);
        prefs.setDate("lastScan", when);
        EXPECT_TRUE(prefs.hasUnsavedChanges());
        ASSERT_TRUE(prefs.synchronize().ok());
        EXPECT_FALSE(prefs.hasUnsavedChanges());
    }
    // Defaults stay out of the file; a saved one would count as stored and hide a default changed
    // later.
    EXPECT_EQ(readText(file).find("defaultOnly"), std::string::npos);
    Preferences reopened(file);
    EXPECT_FALSE(reopened.loadProblem().has_value());
    EXPECT_EQ(reopened.stringValue("name"), "Ovelmere \"quoted\"");
    EXPECT_EQ(reopened.dataValue("folderBookmark"), bookmark);
    EXPECT_EQ(reopened.dateValue("lastScan"), when);
}

// Threads that each store a value and write the file at once: once a thread's write has
// returned, the file holds its value (an older snapshot never lands over a newer one).
TEST(Preferences, WritesFromManyThreadsLeaveEveryChangeOnDisk)
{
    ovelmere::testing::TempDir dir;
    const fs::path file = dir / "preferences.json";
    Preferences prefs(file);
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<int> failed{0};
    std::atomic<int> stale{0};
    {
        // Each jthread joins when destroyed, so leaving this block waits for the writers, and the
        // counters and the file are final when checked below.
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    // Each thread has a key of its own, so a value on disk other than its current
                    // round can only come from another snapshot, not from another writer's change.
                    const std::string key = "writer" + std::to_string(t);
                    prefs.setInteger(key, round);
                    if (!prefs.synchronize().ok())
                        ++failed;
                    // With exceptions off, half-written text parses to a discarded value, which
                    // is_object refuses; it counts as stale instead of an exception ending the
                    // program from this thread.
                    const nlohmann::json onDisk = nlohmann::json::parse(readText(file), nullptr, false);
                    // No round is -1, so a missing key counts as stale too.
                    if (!onDisk.is_object() || onDisk.value(key, -1) != round)
                        ++stale;
                }
            });
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(stale.load(), 0);
    const Preferences reopened(file);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(reopened.integerValue("writer" + std::to_string(t)), kRounds - 1) << "writer " << t;
}

TEST(Preferences, SynchronizeReportsAFailureAndKeepsTheChangesUnsaved)
{
    ovelmere::testing::TempDir dir;
    // A regular file stands where the parent folder should be, so the write fails even for root,
    // whom folder permissions would not stop.
    std::ofstream(dir / "blocker") << "a file where a folder should be";
    Preferences prefs(dir / "blocker/preferences.json");
    prefs.setBool("flag", true);
    EXPECT_FALSE(prefs.synchronize().ok());
    // The change must still count as unsaved after the failure, so that a later synchronize has
    // something to write.
    EXPECT_TRUE(prefs.hasUnsavedChanges());
}

// Text that is not JSON, and JSON nested so deep that writing it again would overflow the stack
// (as a crafted backup's preferences could be), are both kept aside and never written over.
TEST(Preferences, AnUnreadableFileIsMovedAsideNotOverwritten)
{
    // Brackets and braces balance, so this is well-formed JSON and only its depth of 200,001 sets
    // it apart.
    const std::string deep = R"({"a":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
    for (const std::string& stored : {std::string("{ not json"), deep}) {
        // The deep text is over 400,000 characters long, so its first 12 are enough to name the
        // case in a failure.
        SCOPED_TRACE(stored.substr(0, 12));
        ovelmere::testing::TempDir dir;
        std::ofstream(dir / "preferences.json") << stored;
        Preferences prefs(dir / "preferences.json");
        ASSERT_TRUE(prefs.loadProblem().has_value());
        EXPECT_EQ(readText(dir / "preferences.json.corrupt"), stored);
        prefs.setBool("fresh", true);
        ASSERT_TRUE(prefs.synchronize().ok());
        // Read a second time because the write just made must replace only the preferences file,
        // not the copy.
        EXPECT_EQ(readText(dir / "preferences.json.corrupt"), stored);
    }
}

TEST(JsonNesting, CountsArraysAndObjectsButNotBracketsInStrings)
{
    struct Case {
        const char* text;
        int limit;
        bool within;
    };
    // The outer object, its array and the inner object make a depth of 3, so a limit of 3 passes
    // and 2 fails. The string case has depth 1 even though an escaped quote comes before some of
    // its brackets.
    for (const Case& c : {Case{R"({"a":[1,{"b":2}]})", 3, true}, Case{R"({"a":[1,{"b":2}]})", 2, false},
                          Case{R"(["[[[[", "\"[[["])", 1, true}, Case{"[[[]]]", 3, true}, Case{"[[[[]]]]", 3, false},
                          Case{"", 0, true}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jsonNestingWithin(c.text, c.limit), c.within);
    }
}

TEST(Preferences, MistypedValuesAreNamedAndTheFileIsCopiedBeforeAnythingReplacesThem)
{
    ovelmere::testing::TempDir dir;
    // The values of pages, folders and flag cannot be read as the kinds of their defaults. Those
    // of shown, count and name are of another type but convert, and unknown has no default to be
    // measured against.
    const std::string stored = R"({"pages": "lots", "shown": "yes", "count": "12", "name": 5, "folders": "/a",
        "flag": {"x": 1}, "unknown": [1]})";
    std::ofstream(dir / "preferences.json") << stored;
    Preferences prefs(dir / "preferences.json");
    prefs.registerDefaults({{"pages", 50}, {"shown", false}, {"count", 0}, {"name", ""},
                            {"folders", nlohmann::json::array()}, {"flag", true}});
    // The keys come back sorted, not in file order, where pages stands first.
    EXPECT_EQ(prefs.mistypedKeys(), (std::vector<std::string>{"flag", "folders", "pages"}));
    // Asking for the mistyped keys only looks; a problem is reported once the copy has been made.
    EXPECT_FALSE(prefs.loadProblem());

    prefs.keepCopyOfMistypedValues();
    EXPECT_EQ(readText(dir / "preferences.json.mistyped"), stored);
    ASSERT_TRUE(prefs.loadProblem());
    EXPECT_NE(prefs.loadProblem()->find("\"flag\", \"folders\", \"pages\""), std::string::npos) << *prefs.loadProblem();
    EXPECT_NE(prefs.loadProblem()->find("preferences.json.mistyped"), std::string::npos);
    EXPECT_EQ(prefs.integerValue("pages"), 50);  // the default answers
    EXPECT_EQ(prefs.stringValue("count"), "12");   // a value the typed reads can read stays
    EXPECT_TRUE(prefs.hasStoredValue("unknown"));

    // The repaired file was written: the next launch says nothing and copies nothing.
    Preferences reopened(dir / "preferences.json");
    // The defaults of the three mistyped keys are registered again, so a wrong value left in the
    // file would be found once more.
    reopened.registerDefaults({{"pages", 50}, {"folders", nlohmann::json::array()}, {"flag", true}});
    EXPECT_FALSE(reopened.hasStoredValue("pages"));
    // With the first copy deleted, a file found here afterwards could only come from the second
    // call.
    fs::remove(dir / "preferences.json.mistyped");
    reopened.keepCopyOfMistypedValues();
    EXPECT_FALSE(reopened.loadProblem());
    EXPECT_FALSE(fs::exists(dir / "preferences.json.mistyped"));
}

// State that areas keep has no default to answer for it; its registered kind still lets a value
// of the wrong kind be kept in the copy and named before anything writes over it.
TEST(Preferences, RegisteredKindsFindMistypedStateButNeverAnswerAsDefaults)
{
    ovelmere::testing::TempDir dir;
    const std::string stored = R"({"passPending": "maybe", "runs": ["a", 1], "bookmark": "/a", "lastID": "12",
        "readRuns": ["a", "b"], "readBookmark": {"$data": "AAE="}, "readFlag": 1})";
    std::ofstream(dir / "preferences.json") << stored;
    Preferences prefs(dir / "preferences.json");
    // The stored readBookmark has this same form and passes, while bookmark is plain text and is
    // reported.
    const nlohmann::json bookmark = {{"$data", ""}};
    // Each value is a sample of a kind: false stands for a truth value, 0 for a number, and an
    // array holding a string for a list of strings, which is why runs fails over its number.
    prefs.registerKinds({{"passPending", false}, {"runs", nlohmann::json::array({""})}, {"bookmark", bookmark},
                         {"lastID", 0}, {"readRuns", nlohmann::json::array({""})}, {"readBookmark", bookmark},
                         {"readFlag", false}, {"neverStored", 0}});
    EXPECT_FALSE(prefs.value("neverStored").has_value()) << "a kind is no default";
    EXPECT_EQ(prefs.mistypedKeys(), (std::vector<std::string>{"bookmark", "passPending", "runs"}));

    prefs.keepCopyOfMistypedValues();
    EXPECT_EQ(readText(dir / "preferences.json.mistyped"), stored);
    ASSERT_TRUE(prefs.loadProblem());
    EXPECT_NE(prefs.loadProblem()->find("\"bookmark\", \"passPending\", \"runs\""), std::string::npos)
        << *prefs.loadProblem();
    // The three mistyped keys are gone from the store, while lastID and readFlag stay because
    // their values convert.
    EXPECT_EQ(prefs.storedKeys(), (std::vector<std::string>{"lastID", "readBookmark", "readFlag", "readRuns"}));
    EXPECT_EQ(prefs.integerValue("lastID"), 12);
    EXPECT_EQ(prefs.stringList("readRuns"), (std::vector<std::string>{"a", "b"}));
    // A new store reads the file afresh, which shows that the repair reached the disk without this
    // test calling synchronize.
    EXPECT_FALSE(Preferences(dir / "preferences.json").hasStoredValue("passPending")) << "the repaired file was written";
}

TEST(Preferences, ObserversHearEveryChangeUntilRemoved)
{
    ovelmere::testing::TempDir dir;
    Preferences prefs(dir / "preferences.json");
    std::vector<std::string> heard;
    const auto token = prefs.addObserver([&](const std::string& key) { heard.push_back(key); });
    prefs.setBool("a", true);
    prefs.remove("a");
    // Nothing was stored under this key, so its removal is no change and is not announced.
    prefs.remove("never-set");
    prefs.removeObserver(token);
    prefs.setBool("b", true);
    // One "a" comes from the set and one from the removal; "b" was set after the observer had
    // gone.
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "a"}));
}

TEST(Base64, RoundTripsAndRefusesJunk)
{
    // Lengths 0 to 7 cover the empty input and each remainder by three, so endings with no, one
    // and two padding signs all occur.
    for (size_t length = 0; length < 8; ++length) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < length; ++i)
            bytes.push_back(static_cast<uint8_t>(i * 37 + 200));
        EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
    }
    EXPECT_EQ(encodeBase64({'M', 'a', 'n'}), "TWFu");
    // Refused in turn: a length that is not a multiple of four, padding before the end, and a
    // character outside the alphabet.
    EXPECT_FALSE(decodeBase64("TWF").has_value());
    EXPECT_FALSE(decodeBase64("T=Fu").has_value());
    EXPECT_FALSE(decodeBase64("TW*u").has_value());
}
