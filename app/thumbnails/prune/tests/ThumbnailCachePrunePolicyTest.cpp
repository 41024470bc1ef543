/*
 * Pins the prune policy's name rule and its user-facing wording, then the catalogue watch that
 * turns a change notification into a stop request. The wording tests compare exact strings,
 * including separators, plurals and paragraph counts, and so run on a fixture that sets the locale
 * first. The watch test drives real Qt signal connections from a plain QObject and follows one
 * watch through start, first change, later change and repeated stop, and another through its
 * destruction.
 */
#include "app/thumbnails/prune/ThumbnailCachePrunePolicy.h"

#include <QLocale>
#include <gtest/gtest.h>

#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/prune/ThumbnailCachePruneCatalogueWatch.h"

using namespace ovelmere;
namespace Policy = ThumbnailCachePrunePolicy;

namespace {

// Sixty-four lowercase hex digits, the stem length the policy accepts. The cases below each break
// one thing about it.
const std::string kStem = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class EnglishLocale : public ::testing::Test {
protected:
    // The default locale applies to the whole process. Without this the comma in "12,345" and the
    // point in "0.2" would follow the machine's settings.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

}  // namespace

TEST(ThumbnailCachePrunePolicy, AcceptsOnlyLowercaseDigestNames)
{
    struct Case { std::string name; bool thumbnail; };
    std::string upperDigit = kStem;
    upperDigit[10] = 'A';
    // Besides case and extension, these cover length and alphabet: substr(1) leaves 63 digits, the
    // added 0 makes 65, and "g" plus 63 digits has the right length but a character that is not
    // hex.
    const Case cases[] = {
        {kStem + ".png", true},
        {upperDigit + ".png", false},
        {kStem + ".PNG", false},
        {kStem.substr(1) + ".png", false},
        {kStem + "0.png", false},
        {"g" + kStem.substr(1) + ".png", false},
        {kStem + ".jpg", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Policy::isThumbnailName(c.name), c.thumbnail);
    }
    // The policy must name a thumbnail exactly as the cache builder does. If the two drifted
    // apart, live thumbnails would match no live name and be taken for orphans. Empty and
    // non-ASCII paths follow the same rule.
    for (const std::string path : {"", "/a/b.jpg", "/a/Caf\xC3\xA9.HEIC"}) {
        const std::string name = Policy::thumbnailName(path);
        EXPECT_EQ(name, ThumbnailCacheBuilder::cacheURL(path).filename().string());
        EXPECT_TRUE(Policy::isThumbnailName(name));
    }
    EXPECT_EQ(Policy::reasonFromValue("not_a_file"), Policy::Reason::notAFile);
    // A value that stands for no reason gives an empty optional rather than a default reason.
    EXPECT_FALSE(Policy::reasonFromValue("missing").has_value());
}

TEST_F(EnglishLocale, TextsTakeSingularWordsOnlyForOne)
{
    // Zero takes the plural; only exactly 1 takes the singular, so -1 further down reads "entries"
    // too.
    EXPECT_EQ(Policy::checkingText(0), "Checking 0 cached thumbnails\u2026");
    EXPECT_EQ(Policy::checkingText(12345), "Checking 12,345 cached thumbnails\u2026");
    EXPECT_EQ(Policy::measuringText(1), "Measuring 1 unused thumbnail\u2026");
    EXPECT_EQ(Policy::changedSinceMeasureText(1), "1 unused thumbnail changed after it was measured and was left in place.");
    EXPECT_EQ(Policy::changedSinceMeasureText(2),
              "2 unused thumbnails changed after they were measured and were left in place.");
    EXPECT_EQ(Policy::moreUnrecognisedText(1),
              "1 more item in the thumbnail folder is not recognised and was left alone.");
    // 0.25 lies halfway between two one-decimal values and is expected to show as 0.2.
    EXPECT_EQ(Policy::catalogueReadNote(1, 0.25), " Read 1 catalog entry in 0.2 s.");
    EXPECT_EQ(Policy::catalogueReadNote(-1, 3), " Read -1 catalog entries in 3.0 s.");
    EXPECT_EQ(Policy::nothingFoundText(1, 2),
              "Ovelmere checked 1 cached thumbnail against 2 catalog entries and found none it can remove.");
    // With no error detail the sentence ends in a full stop. With one, a colon and the detail
    // follow and no full stop is added.
    EXPECT_EQ(Policy::catalogueUnreadableText(std::nullopt), "The list of catalog entries could not be read.");
    EXPECT_EQ(Policy::catalogueUnreadableText("disk I/O error"),
              "The list of catalog entries could not be read: disk I/O error");
}

TEST_F(EnglishLocale, OptionalParagraphsFollowTheUnrecognisedCount)
{
    // No unrecognised items means no paragraph at all, not an empty one, which would leave a stray
    // blank line in the message.
    EXPECT_FALSE(Policy::alsoFoundText(0).has_value());
    EXPECT_EQ(*Policy::alsoFoundText(1),
              "Ovelmere also found 1 other item in the thumbnail folder that it does not recognise. It is left alone and "
              "is listed in View \u25B8 Logging.");
    EXPECT_EQ(*Policy::alsoFoundText(2),
              "Ovelmere also found 2 other items in the thumbnail folder that it does not recognise. Those are left "
              "alone and are listed in View \u25B8 Logging.");

    // Counts paragraphs as blank-line separators plus one. Searching on from at + 2 steps past the
    // separator just found, so two separators give 3.
    const auto paragraphs = [](const std::string& text) {
        size_t count = 1;
        for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2))
            ++count;
        return count;
    };
    // Sizes use decimal units: 1,500,000 bytes reads as 1.5 MB, and 2,000 bytes further down as 2
    // KB.
    const auto plain = Policy::confirmation(1, 1'500'000, 0);
    EXPECT_EQ(plain.title, "Delete 1 unused thumbnail?");
    EXPECT_NE(plain.message.find("Deleting it frees 1.5 MB."), std::string::npos);
    EXPECT_EQ(paragraphs(plain.message), 3u);
    // Unrecognised items add exactly one paragraph: 3 become 4 here, and 1 becomes 2 when there is
    // nothing to prune.
    EXPECT_EQ(paragraphs(Policy::confirmation(2, 0, 2).message), 4u);
    EXPECT_EQ(paragraphs(Policy::nothingToPrune(3, 4, 0).message), 1u);
    EXPECT_EQ(paragraphs(Policy::nothingToPrune(3, 4, 1).message), 2u);
    EXPECT_EQ(Policy::nothingToPrune(3, 4, 0).title, "Nothing to prune");

    EXPECT_EQ(Policy::removedText(2, 2'000, 0), "Removed 2 unused thumbnails \u00B7 2 KB reclaimed.");
    // The last argument counts failed deletions. Above zero it adds a second sentence that points
    // to the log.
    EXPECT_EQ(Policy::removedText(1, 0, 3),
              "Removed 1 unused thumbnail \u00B7 Zero KB reclaimed. 3 could not be deleted \u2014 see View \u25B8 Logging.");
}

TEST(ThumbnailCachePruneCatalogueWatch, FirstChangeWinsAndRaisesTheStopFlag)
{
    // objectNameChanged fires only when the name really changes, so each setObjectName below uses
    // a new text.
    QObject catalogue;
    auto stop = std::make_shared<ThumbnailCachePruneStopFlag>();
    auto watch = ThumbnailCachePruneCatalogueWatch::make(stop);
    const auto source = [&](const char* name) {
        return ThumbnailCachePruneCatalogueWatch::Source{
            name, [&](std::function<void()> notify) {
                return QObject::connect(&catalogue, &QObject::objectNameChanged, notify);
            }};
    };
    // Both sources listen to the same signal, so one change reports twice. Qt calls connections in
    // the order they were made, so the first source sets the reason and the second must not
    // replace it.
    watch->start({source("catalogueDidChange"), source("scanDidComplete")});
    EXPECT_FALSE(stop->isStopRequested());
    catalogue.setObjectName("first");
    EXPECT_TRUE(stop->isStopRequested());
    EXPECT_EQ(watch->reason(), "catalogueDidChange");
    watch->noteChange("later");
    EXPECT_EQ(watch->reason(), "catalogueDidChange");

    auto secondStop = std::make_shared<ThumbnailCachePruneStopFlag>();
    auto gone = ThumbnailCachePruneCatalogueWatch::make(secondStop);
    gone->start({source("catalogueDidChange")});
    // Once the watch is destroyed, a change must not reach its flag. The test keeps its own shared
    // pointer to the flag so it can still look.
    gone.reset();
    catalogue.setObjectName("after the watch is gone");
    EXPECT_FALSE(secondStop->isStopRequested());

    watch->stop();
    // Stopping a second time must be harmless.
    watch->stop();
}
