/*
 * Checks when a newly chosen pick counts as the same target as an earlier one. The helpers build
 * picks that share one path and differ in volume, item, root and local flag, so the path can't
 * decide a match. The table then compares pairs, with and without the strict comparison of items.
 */
#include <gtest/gtest.h>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {
namespace {

// The local flag defaults to true, so a row about a network volume must pass false explicitly. An
// empty optional stands for an identity that is not known.
FileImportPick on(std::optional<std::string> volume, std::optional<std::string> item,
                  std::optional<std::string> root = std::nullopt, std::optional<bool> local = true)
{
    return {.itemID = QUuid::createUuid(), .path = "/media/ann/CARD/DCIM", .kind = FileImportPick::Kind::directory,
            .volumeIdentity = std::move(volume), .itemIdentity = std::move(item), .volumeRoot = std::move(root),
            .isLocalVolume = local};
}

// A pick captured now whose volume and item earlier versions recorded in other forms.
FileImportPick withOlder(std::string olderVolume, std::optional<std::string> olderItem)
{
    FileImportPick pick = on("v-now", "i-now");
    pick.olderVolumeIdentity = std::move(olderVolume);
    pick.olderItemIdentity = std::move(olderItem);
    return pick;
}

// Volumes must match first. Where neither pick has a volume identity, the same root is accepted
// only if the volume is stored as not local; an unstored flag is not enough. Strict then rejects
// two known items that differ, but not a pair where one is unknown.
TEST(FileImportPickTarget, PicksMatchByVolumeAndStrictlyByItem)
{
    struct Case {
        const char* what;
        FileImportPick chosen;
        std::optional<FileImportPick> earlier;
        bool strict;
        bool expected;
    };
    // In the older-form rows the current v-now never equals v1, so the match has to come through
    // the older volume. Strict then needs the older item as well: i1 matches i1, i2 does not, and
    // with no older item the present i-now is known and differs from i1.
    const std::vector<Case> cases{
        {"no earlier pick", on("v1", "i1"), std::nullopt, false, false},
        {"same volume and item", on("v1", "i1"), on("v1", "i1"), true, true},
        {"same volume, other item, strict", on("v1", "i2"), on("v1", "i1"), true, false},
        {"same volume, other item, not strict", on("v1", "i2"), on("v1", "i1"), false, true},
        {"same volume, an item identity unknown", on("v1", std::nullopt), on("v1", "i1"), true, true},
        {"other volume", on("v2", "i1"), on("v1", "i1"), false, false},
        {"the new pick has no volume identity", on(std::nullopt, "i1"), on("v1", "i1"), false, false},
        {"network volumes by their root", on(std::nullopt, "i1", "/mnt/share", false),
         on(std::nullopt, "i1", "/mnt/share", false), true, true},
        {"network volumes, other roots", on(std::nullopt, "i1", "/mnt/share", false),
         on(std::nullopt, "i1", "/mnt/other", false), false, false},
        {"the local flag not stored", on(std::nullopt, "i1", "/mnt/share", std::nullopt),
         on(std::nullopt, "i1", "/mnt/share", std::nullopt), false, false},
        {"an empty volume identity counts as none", on("", "i1", "/mnt/share", false),
         on("", "i1", "/mnt/share", false), true, true},
        {"a pick stored in the earlier forms", withOlder("v1", "i1"), on("v1", "i1"), true, true},
        {"earlier volume form, another item", withOlder("v1", "i2"), on("v1", "i1"), true, false},
        {"earlier volume form, no earlier item form", withOlder("v1", std::nullopt), on("v1", "i1"), true, false},
        {"earlier forms of another volume", withOlder("v2", "i1"), on("v1", "i1"), false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.chosen.matchesTarget(c.earlier, c.strict), c.expected) << c.what;
}

}  // namespace
}  // namespace ovelmere
