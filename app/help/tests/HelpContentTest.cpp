#include <gtest/gtest.h>

#include <QFileInfo>

#include "app/help/HelpBlock.h"
#include "app/help/HelpImageCache.h"
#include "app/help/HelpSidebarGroup.h"
#include "app/help/HelpTopicLoader.h"
#include "app/help/HelpWindowModel.h"
#include "app/help/tests/HelpTestSupport.h"

using namespace ovelmere::help;
using namespace ovelmere::help::testing;

// The topics and illustrations installed beside the program.
namespace {

const QString kHelpFolder = QStringLiteral(OVELMERE_HELP_DIR);

std::vector<HelpTopic> installedTopics()
{
    return HelpTopicLoader(kHelpFolder).loadAllTopics();
}

void collectLinks(const HelpInlineText& text, QStringList& links)
{
    for (const HelpRun& run : text)
        if (!run.link.isEmpty())
            links.append(run.link);
}

QStringList linksOf(const HelpTopic& topic)
{
    QStringList links;
    for (const HelpBlock& block : HelpBlock::parse(topic.body, 1)) {
        collectLinks(block.text, links);
        for (const HelpInlineText& item : block.items)
            collectLinks(item, links);
        for (const HelpInlineText& header : block.headers)
            collectLinks(header, links);
        for (const auto& row : block.rows)
            for (const HelpInlineText& cell : row)
                collectLinks(cell, links);
    }
    return links;
}

}  // namespace

TEST(HelpContent, EveryTopicTheSidebarNamesIsInstalledInItsCategory)
{
    const std::vector<HelpTopic> topics = installedTopics();
    for (HelpCategory category : kAllHelpCategories) {
        for (const HelpSidebarGroup::Definition& row : HelpSidebarGroup::definitions(category)) {
            QStringList ids = row.ids;
            if (row.overview)
                ids.prepend(*row.overview);
            for (const QString& id : ids) {
                SCOPED_TRACE(id.toStdString());
                const auto found = std::find_if(topics.begin(), topics.end(), [&](const HelpTopic& t) { return t.id == id; });
                ASSERT_NE(found, topics.end());
                EXPECT_EQ(found->category, category);
                EXPECT_FALSE(found->summary.isEmpty());
                EXPECT_TRUE(QFileInfo(kHelpFolder + "/Topics/" + id + ".md").isFile());
            }
        }
        for (const HelpSidebarGroup& group : HelpSidebarGroup::groups(category, topics))
            EXPECT_NE(group.title, "Other Topics") << "every installed topic has its place in the table";
    }
}

TEST(HelpContent, EveryHelpLinkAndIllustrationResolves)
{
    ensureApplication();
    HelpWindowModel model{HelpTopicLoader(kHelpFolder)};
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    ASSERT_FALSE(model.topics().empty());
    const HelpTopicLoader loader(kHelpFolder);
    int walked = 0;
    for (const HelpTopic& topic : std::vector<HelpTopic>(model.topics())) {
        for (const QString& link : linksOf(topic)) {
            SCOPED_TRACE((topic.id + " → " + link).toStdString());
            model.navigate(topic.id, -1);
            const int64_t before = model.historyCount();
            ASSERT_TRUE(model.handleLink(link)) << "help links stay inside help";
            EXPECT_EQ(model.historyCount(), before + 1) << "the link leads to a topic or heading";
            ++walked;
        }
        for (const HelpBlock& block : HelpBlock::parse(topic.body, 1)) {
            if (block.kind != HelpBlock::Kind::image)
                continue;
            SCOPED_TRACE((topic.id + " shows " + block.reference).toStdString());
            const auto path = loader.illustrationPath(block.reference);
            ASSERT_TRUE(path);
            const auto image = HelpImageCache::readHelpImage(*path);
            ASSERT_TRUE(image);
            EXPECT_LE(image->image.width(), HelpImageCache::kMaximumDisplayWidthPx);
        }
    }
    EXPECT_GT(walked, 50);
}
