/*
 * Tests how topics of one category are sorted into the titled rows of the sidebar. A single mixed
 * list of topics is grouped once per category, and describe turns the groups into lines of text so
 * that group order, ids and topic order are compared together.
 */
#include "app/help/HelpSidebarGroup.h"

#include <gtest/gtest.h>

using namespace ovelmere::help;

namespace {

// The title just repeats the id, because describe prints ids only.
HelpTopic topic(const char* id, HelpCategory category)
{
    return HelpTopic{.id = id, .title = id, .category = category};
}

// Gives one line per group, the group id followed by its topic ids in order, as in "editing.other:
// stray".
QStringList describe(const std::vector<HelpSidebarGroup>& groups)
{
    QStringList lines;
    for (const HelpSidebarGroup& group : groups) {
        QStringList ids;
        for (const HelpTopic& t : group.topics)
            ids.append(t.id);
        lines.append(group.id + ": " + ids.join(','));
    }
    return lines;
}

}  // namespace

TEST(HelpSidebarGroup, GroupsByTheTableWithOverviewsFirstAndLeftoversLast)
{
    using C = HelpCategory;
    // The input order differs on purpose from the expected one: the tone curve comes before its
    // overview, and backup before settings. Results in input order would therefore fail.
    const std::vector<HelpTopic> topics = {
        topic("control-tone-curve", C::editing),
        topic("control-color-mixer", C::editing),
        topic("control-white-balance-eyedropper", C::editing),
        topic("control-tone-starting-point", C::editing),
        topic("control-details-extra", C::editing),
        topic("control-bw-convert", C::editing),
        topic("stray", C::editing),
        topic("help-home", C::finding),
        topic("finding-by-filename", C::finding),
        topic("workspace", C::start),
        topic("backup-and-restore", C::maintaining),
        topic("settings-photos", C::maintaining),
    };
    // The overview moves to the front of its row, and the topic that fits no row ends up in a last
    // group whose id ends in "other".
    EXPECT_EQ(describe(HelpSidebarGroup::groups(C::editing, topics)),
              (QStringList{"editing.Tone and Curve: control-tone-starting-point,control-tone-curve",
                           "editing.Color and White Balance: control-color-mixer,control-white-balance-eyedropper",
                           "editing.Black & White: control-bw-convert",
                           "editing.Detail and Denoise: control-details-extra", "editing.other: stray"}));
    EXPECT_EQ(describe(HelpSidebarGroup::groups(C::finding, topics)),
              (QStringList{"finding.Finding and Queries: finding-by-filename", "finding.other: help-home"}))
        << "a topic of another category never joins this category's rows";
    EXPECT_EQ(describe(HelpSidebarGroup::groups(C::start, topics)), QStringList{"start.Getting Started: workspace"})
        << "a row without its overview still forms a group; no leftovers, no Other Topics";
    // Groups follow the order of the table, so Settings comes first although its topic was given
    // last.
    EXPECT_EQ(describe(HelpSidebarGroup::groups(C::maintaining, topics)),
              (QStringList{"maintaining.Settings: settings-photos", "maintaining.Backup and Restore: backup-and-restore"}));
    // Rows without topics are left out, so a category with no topics gives no groups at all, not a
    // list of empty ones.
    EXPECT_TRUE(HelpSidebarGroup::groups(C::importing, topics).empty());
}
