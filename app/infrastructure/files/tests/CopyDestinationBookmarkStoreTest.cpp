/*
 * Exercises the saved list of copy destinations, a map from folder path to bookmark bytes kept as
 * base64 under one preferences key. The storage tests run the store over a real preferences file
 * in a temporary folder, while the last one feeds a decision function from a table. remember and
 * saveRemints return an error or nothing, so EXPECT_FALSE on them means the save worked. load
 * returns either the list or a string saying why it could not be read.
 */
#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Store = CopyDestinationBookmarkStore;

namespace {

std::vector<uint8_t> bytes(const char* text)
{
    // The pointer pair picks the vector's range constructor. The terminating zero is left out, so
    // bytes("") is an empty vector, which the empty re-mint case below relies on.
    return {text, text + std::char_traits<char>::length(text)};
}

// Preferences whose file can never be written: its folder is a regular file.
std::filesystem::path unwritablePreferencesFile(const ovelmere::testing::TempDir& dir)
{
    // The unnamed stream is closed at the end of this statement, so the blocking file exists
    // before the path is handed out.
    std::ofstream(dir / "blocker") << "x";
    return dir / "blocker" / "preferences.json";
}

}  // namespace

TEST(CopyDestinationBookmarkStore, RemembersDurablyAndSetsAnUnreadableListAside)
{
    ovelmere::testing::TempDir dir;
    {
        platform::Preferences preferences(dir / "preferences.json");
        Store store(preferences);
        EXPECT_TRUE(std::get<BookmarkDictionary>(store.load()).empty());
        EXPECT_FALSE(store.remember("/media/ann/Out", bytes("one")));
    }
    // The first Preferences object is gone by now, so what this one finds can only have come from
    // the file.
    platform::Preferences reopened(dir / "preferences.json");
    Store store(reopened);
    EXPECT_EQ(std::get<BookmarkDictionary>(store.load()), (BookmarkDictionary{{"/media/ann/Out", bytes("one")}}));

    // The shape is right, an object from path to text, but the text does not decode as base64; one
    // such entry makes the whole list unreadable.
    const nlohmann::json unreadable{{"/a", "not base64 !"}};
    reopened.set(Store::kKey, unreadable);
    ASSERT_TRUE(std::holds_alternative<std::string>(store.load()));
    // Remembering over an unreadable list must succeed and start a new list that holds just this
    // entry; the old value moves to a key of its own, checked below.
    EXPECT_FALSE(store.remember("/b", bytes("two")));
    EXPECT_EQ(std::get<BookmarkDictionary>(store.load()), (BookmarkDictionary{{"/b", bytes("two")}}));
    // A second unreadable list within the same second takes the next free key.
    reopened.set(Store::kKey, "not a list");
    EXPECT_FALSE(store.remember("/c", bytes("three")));
    EXPECT_EQ(std::get<BookmarkDictionary>(store.load()), (BookmarkDictionary{{"/c", bytes("three")}}));

    std::vector<std::pair<std::string, nlohmann::json>> aside;
    // The key names come from a fresh object over the same file, which shows that the set-aside
    // lists reached the disk.
    for (const std::string& key : platform::Preferences(dir / "preferences.json").storedKeys())
        if (key.starts_with("copyDestinationBookmarks.unreadable."))
            aside.emplace_back(key, *reopened.value(key));
    ASSERT_EQ(aside.size(), 2u);
    // Puts the object before the plain string, so the checks below know which list is which
    // whatever order the keys came in.
    std::sort(aside.begin(), aside.end(), [](const auto& a, const auto& b) { return a.second.is_object() > b.second.is_object(); });
    EXPECT_EQ(aside[0].second, unreadable);
    EXPECT_EQ(aside[1].second, "not a list");
    // "copyDestinationBookmarks.unreadable.2026-01-31T102233Z", then the same key with "-2" when taken
    const std::string stamp = aside[0].first.substr(std::string("copyDestinationBookmarks.unreadable.").size());
    // Ten characters of date, "T", six digits of time and "Z" make 18. The first list found its
    // key free, so no "-2" follows.
    EXPECT_EQ(stamp.size(), 18u);
    EXPECT_EQ(stamp.back(), 'Z');
    // If the clock moved on to the next second between the two calls, the second key has its own
    // stamp and no suffix, hence the equal length.
    EXPECT_TRUE(aside[1].first == aside[0].first + "-2" || aside[1].first.size() == aside[0].first.size());
}

TEST(CopyDestinationBookmarkStore, AFailedWriteLeavesTheListAsItWas)
{
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences(unwritablePreferencesFile(dir));
    Store store(preferences);
    const auto error = store.remember("/media/ann/Out", bytes("one"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(preferences.hasStoredValue(Store::kKey));

    // The value is held in memory although the file cannot be written. The failed remember that
    // follows must leave "/kept" in place and not let "/other" show up in the list.
    preferences.set(Store::kKey, nlohmann::json{{"/kept", platform::encodeBase64(bytes("old"))}});
    EXPECT_TRUE(store.remember("/other", bytes("new")));
    EXPECT_EQ(std::get<BookmarkDictionary>(store.load()), (BookmarkDictionary{{"/kept", bytes("old")}}));
}

TEST(CopyDestinationBookmarkStore, SavesRemintsOnlyWhereNothingChangedMeanwhile)
{
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences(dir / "preferences.json");
    Store store(preferences);
    ASSERT_FALSE(store.remember("/old/A", bytes("a")));
    ASSERT_FALSE(store.remember("/old/B", bytes("b")));
    ASSERT_FALSE(store.remember("/same/C", bytes("c")));
    // This snapshot is what saveRemints compares the current entries with, so it has to be taken
    // before the newer choice of B.
    const BookmarkDictionary loaded = std::get<BookmarkDictionary>(store.load());
    // Meanwhile the user chose B again: that newer bookmark wins over the re-mint.
    ASSERT_FALSE(store.remember("/old/B", bytes("b-chosen")));

    const std::vector<Store::Reminted> reminted = {
        {"/old/A", "/new/A", bytes("a2")},
        {"/old/B", "/new/B", bytes("b2")},
        {"/same/C", "/same/C", bytes("c2")},
    };
    // A is unchanged since the snapshot and moves to its new path. B now holds "b-chosen" instead
    // of "b", so its re-mint is dropped and "/new/B" never appears. C keeps its path and only gets
    // new bytes.
    ASSERT_FALSE(store.saveRemints(reminted, loaded));
    EXPECT_EQ(std::get<BookmarkDictionary>(store.load()), (BookmarkDictionary{{"/new/A", bytes("a2")},
                                                                              {"/old/B", bytes("b-chosen")},
                                                                              {"/same/C", bytes("c2")}}));

    // Renames in a chain (X to Y, Y to Z) and in a swap (P to Q, R to P) keep every folder.
    ovelmere::testing::TempDir other;
    platform::Preferences chainPreferences(other / "preferences.json");
    Store chain(chainPreferences);
    for (const char* key : {"/X", "/Y", "/P", "/R"})
        ASSERT_FALSE(chain.remember(key, bytes(key)));
    const BookmarkDictionary before = std::get<BookmarkDictionary>(chain.load());
    // Applying the renames one at a time would lose a folder: X to Y writes x2 under "/Y", then Y
    // to Z takes "/Y" away again. The expected result has both x2 and y2.
    ASSERT_FALSE(chain.saveRemints({{"/X", "/Y", bytes("x2")}, {"/Y", "/Z", bytes("y2")},
                                    {"/P", "/Q", bytes("p2")}, {"/R", "/P", bytes("r2")}},
                                   before));
    EXPECT_EQ(std::get<BookmarkDictionary>(chain.load()),
              (BookmarkDictionary{{"/Y", bytes("x2")}, {"/Z", bytes("y2")}, {"/Q", bytes("p2")}, {"/P", bytes("r2")}}));
}

TEST(CopyDestinationBookmarkStore, DecidesWhatALegacyBookmarkKeeps)
{
    using Facts = Store::EntryFacts;
    using Resolved = Store::ResolveResult::Resolved;
    const auto stored = bytes("stored");
    const auto fresh = bytes("fresh");
    struct Case {
        const char* name;
        Facts facts;
        std::optional<std::vector<uint8_t>> kept;  // the bookmark kept under "/p", else the reason
        const char* reason;
    };
    // A bookmark that is not stale keeps its stored bytes. A stale one is kept only when it was
    // activated and the re-mint gave bytes; an empty re-mint counts as a failed one, and the other
    // outcomes give a reason to retry.
    const Case cases[] = {
        {"not stale", {.resolve = {Resolved{"/p", false}}}, stored, nullptr},
        {"stale, activated, re-minted", {.resolve = {Resolved{"/p", true}}, .activated = true, .remintedBytes = fresh},
         fresh, nullptr},
        {"stale, inactive", {.resolve = {Resolved{"/p", true}}}, std::nullopt,
         "stale and could not activate — retrying next launch"},
        {"stale, empty re-mint", {.resolve = {Resolved{"/p", true}}, .activated = true, .remintedBytes = bytes("")},
         std::nullopt, "stale, activated, re-mint failed — retrying next launch"},
        {"failed", {.resolve = {Store::ResolveResult::Failed{"NSPOSIXErrorDomain", 2}}}, std::nullopt,
         "resolve failed with NSPOSIXErrorDomain 2 — retrying next launch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store::Decision decision = Store::decide(c.facts, stored);
        if (c.kept) {
            // get_if lets a wrong outcome fail as an assertion under the case's name, where
            // std::get would throw.
            const auto* keep = std::get_if<Store::Keep>(&decision);
            ASSERT_TRUE(keep);
            EXPECT_EQ(keep->path, "/p");
            EXPECT_EQ(keep->bookmark, *c.kept);
        } else {
            EXPECT_EQ(std::get<std::string>(decision), c.reason);
        }
    }
}
