/*
 * Pins down the prune policy through tables of cases: when a failed bookmark may be pruned and the
 * reason given, how time spans are worded, which errors mean the target is gone, and how cloud
 * folders are found. The last test covers the shelf of pruned bookmarks, its size limit and the
 * encoding of its records. Each table row runs under SCOPED_TRACE, so a failure names the row it
 * came from.
 */
#include "app/folders/access/BookmarkPrunePolicy.h"

#include <gtest/gtest.h>

using namespace ovelmere;
namespace policy = ovelmere::BookmarkPrunePolicy;

namespace {

// The failure most rows share. Its domain and code count as a missing target, which is why the
// last row of the first table may prune.
const BookmarkFailure kMissing{BookmarkFailure::Kind::resolveFailed, "NSCocoaErrorDomain", 260};

}  // namespace

TEST(BookmarkPrunePolicy, PrunesOnlyWithEvidenceFromSeveralLaunchesOverADay)
{
    const BookmarkFailure activation{BookmarkFailure::Kind::activationFailed, "", 0};
    const BookmarkFailure noPermission{BookmarkFailure::Kind::resolveFailed, "NSCocoaErrorDomain", 257};
    struct Case {
        const char* name;
        BookmarkFailure failure;
        bool launchPass, mounted, present;
        int64_t count;
        double span;
        bool mayPrune;
        const char* reason;
    };
    // The refusing rows each spoil one condition. Where count and span are not the point they are
    // ample, 9 launches over 1e6 seconds (about 277 hours), so only the named condition can
    // refuse. The last two rows both have 3 launches: 23 hours is too short, while 2 * 86400
    // seconds is enough and reads as "48 hours".
    const Case cases[] = {
        {"outside the launch pass", kMissing, false, true, false, 9, 1e6, false, "only the launch pass may prune"},
        {"unmounted", kMissing, true, false, false, 9, 1e6, false, "volume not mounted"},
        {"target present", kMissing, true, true, true, 9, 1e6, false,
         "target still present; failure is transient or an identity problem"},
        {"activation failure", activation, true, true, false, 9, 1e6, false,
         "activation failure is never proof the target is gone"},
        {"no permission", noPermission, true, true, false, 9, 1e6, false,
         "resolve failed with NSCocoaErrorDomain 257, which does not mean the target is gone"},
        {"two launches", kMissing, true, true, false, 2, 1e6, false, "missing on 2 of 3 launches"},
        {"one bad morning", kMissing, true, true, false, 3, 23 * 3600, false,
         "missing on 3 launches, but only over 23 hours — three launches in one bad morning are one bad morning"},
        {"three launches over two days", kMissing, true, true, false, 3, 2 * 86400, true,
         "target missing on a mounted volume for 3 consecutive launches over 48 hours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PruneDecision decision = policy::evaluate(c.failure, c.launchPass, c.mounted, c.present, c.count, c.span);
        EXPECT_EQ(decision.mayPrune, c.mayPrune);
        EXPECT_EQ(decision.reason, c.reason);
    }
    // Ordered comparisons with NaN are false, so a policy that refused only when the span is below
    // a day would let this one through.
    EXPECT_FALSE(policy::evaluate(kMissing, true, true, false, 3, std::nan("")).mayPrune)
        << "a span that is not a number never proves a day passed";
}

TEST(BookmarkPrunePolicy, NamesSpansAndTargetGoneErrors)
{
    struct Span { double seconds; const char* text; };
    // The values sit on both sides of each change of unit: minutes start at 120 seconds and hours
    // at 7200. Parts of a unit are cut off, not rounded: 3599 / 60 is 59.98 and gives 59.
    for (const Span s : {Span{119, "under a minute"}, Span{120, "2 minutes"}, Span{3599, "59 minutes"},
                         Span{7199, "119 minutes"}, Span{7200, "2 hours"}}) {
        SCOPED_TRACE(s.seconds);
        EXPECT_EQ(policy::spanText(s.seconds), s.text);
    }
    EXPECT_TRUE(policy::resolveErrorMeansTargetGone("NSCocoaErrorDomain", 4));
    EXPECT_TRUE(policy::resolveErrorMeansTargetGone("NSPOSIXErrorDomain", 2));
    EXPECT_TRUE(policy::resolveErrorMeansTargetGone("NSURLErrorDomain", -1100));
    EXPECT_FALSE(policy::resolveErrorMeansTargetGone("NSPOSIXErrorDomain", 13));
    // Code 2 was accepted above in another domain, so the code alone must not decide.
    EXPECT_FALSE(policy::resolveErrorMeansTargetGone("Other", 2));
}

TEST(BookmarkPrunePolicy, FindsTheCloudProviderFolderThatHoldsAPath)
{
    struct Case { const char* path; const char* home; std::optional<std::string> root; };
    // A path deep inside a provider's folder gives that folder, with or without a trailing slash
    // on home. CloudStorage itself belongs to no provider, "CloudStorageX" must not match as a
    // mere prefix, and an empty home finds nothing.
    const Case cases[] = {
        {"/home/ada/Library/CloudStorage/Drive-ada/Photos/2024", "/home/ada/",
         "/home/ada/Library/CloudStorage/Drive-ada"},
        {"/home/ada/Library/CloudStorage/Drive-ada/", "/home/ada", "/home/ada/Library/CloudStorage/Drive-ada"},
        {"/home/ada/Library/CloudStorage", "/home/ada", std::nullopt},
        {"/home/ada/Library/CloudStorage/", "/home/ada", std::nullopt},
        {"/home/ada/Library/CloudStorageX/a", "/home/ada", std::nullopt},
        {"/home/ada/Library/CloudStorage/a", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(policy::cloudStorageProviderRoot(c.path, c.home), c.root);
    }
}

TEST(BookmarkPrunePolicy, TrimsTheShelfToTheNewestInShelfOrder)
{
    std::vector<PrunedBookmarkRecord> shelf;
    const auto base = std::chrono::system_clock::from_time_t(1'700'000'000);
    for (int index = 0; index < 201; ++index)
        shelf.push_back({.path = "/p" + std::to_string(index), .prunedAt = base + std::chrono::seconds(index + 1)});
    // The other records run from base + 1 to base + 201 seconds, so this one is the oldest.
    // Dropping the first or last entry instead of the oldest would fail the checks below.
    shelf[150].prunedAt = base;  // the oldest stands in the middle
    const auto kept = policy::trimShelf(shelf);
    // An assertion that stops the test, because the lines below index into `kept`.
    ASSERT_EQ(kept.size(), 200u);
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const auto& r) { return r.path == "/p150"; }), 0);
    EXPECT_EQ(kept.front().path, "/p0");
    // With "/p150" gone, later entries move up by one and the order is otherwise unchanged.
    EXPECT_EQ(kept[150].path, "/p151");

    const PrunedBookmarkRecord record{"/a", {1, 2, 3}, base, "gone", 3};
    EXPECT_EQ(decodePrunedBookmarkRecord(encodePrunedBookmarkRecord(record)), record);
    // A record that lacks a key must be rejected as a whole, not decoded with a default in its
    // place.
    auto missingKey = encodePrunedBookmarkRecord(record);
    missingKey.erase("reason");
    EXPECT_EQ(decodePrunedBookmarkRecord(missingKey), std::nullopt);
}
