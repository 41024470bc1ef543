/*
 * Drives HelpWindowModel without a window over topic files in a temporary folder, and checks its
 * history, scroll requests, search and link handling. Loading and indexing finish after
 * construction, so tests call makeModel and then waitLoaded before they rely on topics; requests
 * made between the two are held until loading ends. A visit shows in the history, the selected
 * topic and the scroll request together, and the request's token tells two visits to one place
 * apart.
 */
#include "app/help/HelpWindowModel.h"

#include <memory>

#include <gtest/gtest.h>

#include "app/help/tests/HelpTestSupport.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::help;
using namespace ovelmere::help::testing;

namespace {

// GoogleTest creates a new fixture object for each test, so every test starts with its own folder
// and writes the topics it needs.
class HelpWindowModelTest : public ::testing::Test {
protected:
    // The event loop that waitUntil runs needs the application object.
    void SetUp() override { ensureApplication(); }

    // The id doubles as the file name, which becomes the topic's id when the text has no topic-id
    // header.
    void topicFile(const std::string& id, const std::string& text)
    {
        writeText(m_dir / (id + ".md"), text);
    }

    std::unique_ptr<HelpWindowModel> makeModel()
    {
        return std::make_unique<HelpWindowModel>(HelpTopicLoader(qpath(m_dir.path())));
    }

    // Both conditions are needed because topics and search index are reported separately. On a
    // timeout the ASSERT returns from this helper, not from the test that called it.
    static void waitLoaded(HelpWindowModel& model)
    {
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading() && model.hasSearchIndex(); }));
    }

    void writeFourTopics()
    {
        topicFile("help-home", "<!-- order: 1 -->\n# Home\nWelcome.");
        topicFile("a", "<!-- order: 2 -->\n# Alpha\nFirst letter.\n## Details\n## Détails\n## Details\n## !!\n## ??\n");
        topicFile("b", "<!-- order: 3 -->\n# Beta\nSecond.\n## W\n## W\n## W 1\n");
        topicFile("c", "<!-- order: 4 -->\n# Gamma\nThird.");
        topicFile("d", "<!-- order: 5 -->\n# Delta\nFourth.");
    }

    static QStringList historyIds(const HelpWindowModel& model)
    {
        QStringList ids;
        for (const HelpLocation& location : model.history())
            ids.append(location.topicId);
        return ids;
    }

    ovelmere::testing::TempDir m_dir;
};

}  // namespace

// After three visits the index is 3. Two steps Back put it at 1, on a; visiting d then cuts off b
// and c and leaves home, a, d with index 2. Block -1 stands for the top of a topic.
TEST_F(HelpWindowModelTest, HistoryDropsForwardEntriesOnANewVisit)
{
    writeFourTopics();
    auto model = makeModel();
    waitLoaded(*model);
    EXPECT_EQ(model->selectedTopicId(), "help-home");
    model->navigate("a", -1);
    model->navigate("b", -1);
    model->navigate("c", -1);
    ASSERT_EQ(historyIds(*model), (QStringList{"help-home", "a", "b", "c"}));
    model->goBack();
    model->goBack();
    EXPECT_TRUE(model->canGoForward());
    model->navigate("d", -1);
    EXPECT_EQ(historyIds(*model), (QStringList{"help-home", "a", "d"}));
    EXPECT_EQ(model->historyIndex(), 2);
    EXPECT_EQ(model->historyCount(), 3);
    EXPECT_FALSE(model->canGoForward());
    EXPECT_EQ(model->selectedTopicId(), "d");
    EXPECT_EQ(model->scrollRequest()->topicId, "d");

    // A visit to the place already current is one more entry; Back shows the same place.
    const QUuid token = model->scrollRequest()->token;
    model->navigate("d", -1);
    EXPECT_EQ(model->historyCount(), 4);
    // Topic and block are unchanged, so the token is what tells a view that there is something new
    // to do.
    EXPECT_NE(model->scrollRequest()->token, token);
    model->goBack();
    EXPECT_EQ(model->selectedTopicId(), "d");

    // The reading position goes into the current entry and comes back with Back.
    model->navigate("a", -1);
    model->rememberVisibleBlock(3, "a");
    model->rememberVisibleBlock(7, "b");  // not the selected topic: ignored
    model->navigate("b", -1);
    model->goBack();
    // The entry for a still holds 3; had the report for b been accepted, it would hold 7.
    EXPECT_EQ(model->scrollRequest()->block, 3);

    // Unknown ids change nothing; Back at the oldest entry does nothing.
    const int64_t count = model->historyCount();
    model->navigate("nowhere", -1);
    model->openTopic("nowhere");
    EXPECT_EQ(model->historyCount(), count);
}

// Back goes from index 2 to 0, so visiting d leaves just a and d. The last two Back calls ask for
// one step more than there is, and the index must stop at 0, because -1 means an empty history.
TEST_F(HelpWindowModelTest, HistoryFromTheFirstVisit)
{
    topicFile("a", "# A");
    topicFile("b", "# B");
    topicFile("c", "# C");
    topicFile("d", "# D");
    auto model = makeModel();
    waitLoaded(*model);
    // No "help-home": the first topic is the home topic.
    EXPECT_EQ(model->selectedTopicId(), "a");
    model->navigate("b", -1);
    model->navigate("c", -1);
    model->goBack();
    model->goBack();
    model->navigate("d", -1);
    EXPECT_EQ(historyIds(*model), (QStringList{"a", "d"}));
    EXPECT_EQ(model->historyIndex(), 1);
    EXPECT_EQ(model->historyCount(), 2);
    EXPECT_FALSE(model->canGoForward());
    model->goBack();
    model->goBack();
    EXPECT_EQ(model->historyIndex(), 0);
}

// While topics load, a request is held in pendingTopicId and a later one replaces it, so b is
// never visited.
TEST_F(HelpWindowModelTest, TopicsAskedForWhileLoadingOpenOnceLoaded)
{
    writeFourTopics();
    {
        auto model = makeModel();
        model->openTopic("b");
        model->openTopic("c");
        model->goHome();  // no topics yet: only clears the search text
        EXPECT_EQ(model->pendingTopicId(), "c");
        waitLoaded(*model);
        EXPECT_EQ(model->selectedTopicId(), "c");
        EXPECT_FALSE(model->pendingTopicId());
        // c is the first visit itself; the home topic gets no entry before it.
        EXPECT_EQ(model->historyCount(), 1);
        // The topic on show again: nothing changes.
        const auto request = model->scrollRequest();
        // Unlike navigate, openTopic on the selected topic adds no entry and issues no new token.
        model->openTopic("c");
        EXPECT_EQ(model->historyCount(), 1);
        EXPECT_EQ(model->scrollRequest(), request);
    }
    {
        // An id that matches no topic once loading ends falls back to the home topic.
        auto model = makeModel();
        model->openTopic("nowhere");
        waitLoaded(*model);
        EXPECT_EQ(model->selectedTopicId(), "help-home");
    }
}

// Already at home, goHome adds no history entry, but it still issues a new request so that the
// page scrolls up.
TEST_F(HelpWindowModelTest, HomeOnTheHomeTopicScrollsToTheTopAndClearsTheSearch)
{
    writeFourTopics();
    auto model = makeModel();
    waitLoaded(*model);
    model->setSearchText("alpha");
    // This is a copy, since goHome replaces the request that the token is compared with.
    const HelpScrollRequest before = *model->scrollRequest();
    model->goHome();
    EXPECT_EQ(model->searchText(), "");
    EXPECT_EQ(model->historyCount(), 1);
    EXPECT_EQ(model->scrollRequest()->block, -1);
    EXPECT_NE(model->scrollRequest()->token, before.token);
}

// An empty folder must still finish loading and indexing, or waitLoaded would time out.
TEST_F(HelpWindowModelTest, WithoutTopicsNothingIsSelected)
{
    auto model = makeModel();
    waitLoaded(*model);
    EXPECT_TRUE(model->topics().empty());
    EXPECT_FALSE(model->selectedTopicId());
    EXPECT_EQ(model->historyIndex(), -1);
}

// Matching ignores case and accents, so ALPHÂ and alpha find the same topic although they are
// different texts.
TEST_F(HelpWindowModelTest, SearchIsMemoisedByTheExactText)
{
    writeFourTopics();
    auto model = makeModel();
    EXPECT_TRUE(model->searchResults().empty()) << "no index yet";
    waitLoaded(*model);
    model->setSearchText(QString::fromUtf8("ALPHÂ"));
    const auto accented = model->searchResults();
    model->setSearchText("alpha");
    ASSERT_EQ(model->searchResults().size(), 1u);
    EXPECT_EQ(accented.size(), 1u);
    EXPECT_EQ(accented[0].id, "a");
    model->setSearchText("alpha ");
    // A trailing blank is still a search with the same match; blanks alone are none.
    EXPECT_TRUE(model->isSearching());
    EXPECT_EQ(model->searchResults().size(), 1u);
    model->setSearchText("   ");
    EXPECT_FALSE(model->isSearching());
}

// A false result leaves the link to the caller, as with https and mailto. True means the link has
// been dealt with, even if nothing opens, as with ftp or an unknown topic. The scheme ignores case
// but the topic id does not, so A is not a.
TEST_F(HelpWindowModelTest, LinksFollowHelpTopicsAndHeadingsAndLeaveTheWebToTheSystem)
{
    writeFourTopics();
    auto model = makeModel();
    waitLoaded(*model);
    struct Case {
        const char* link;
        bool handled;
        const char* topic;  // nullptr: nothing happens
        int64_t block;
    };
    // Blocks of "a": 0 "# Alpha", 1 paragraph, 2-4 "Details", "Détails", "Details", 5 "!!", 6 "??".
    // Blocks of "b": 0 "# Beta", 1 paragraph, 2 "W", 3 "W", 4 "W 1".
    const Case cases[] = {
        {"https://example.com", false, nullptr, 0},
        {"MAILTO:someone@example.com", false, nullptr, 0},
        {"ftp://example.com/x", true, nullptr, 0},
        {"ovelmere-help://a", true, "a", -1},
        {"OVELMERE-HELP://b#w-1", true, "b", 3},
        {"ovelmere-help://A", true, nullptr, 0},
        {"ovelmere-help:", true, nullptr, 0},
        {"ovelmere-help://a#details-2", true, "a", 4},
        {"ovelmere-help://a#details-1", true, "a", 3},
        {"ovelmere-help://a#nothing", true, nullptr, 0},
        {"ovelmere-help://a#-1", true, "a", 6},
        {"Topics/b.md#w-2", true, nullptr, 0},
        {"folder/b.md#w", true, "b", 2},
        {"ovelmere-help://missing", true, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // None of the links leads to c, so starting there with a search text tells a followed link
        // from an ignored one. An unknown fragment opens nothing, not even the topic it names.
        model->navigate("c", -1);
        model->setSearchText("query");
        const int64_t count = model->historyCount();
        EXPECT_EQ(model->handleLink(QString::fromUtf8(c.link)), c.handled);
        if (c.topic) {
            EXPECT_EQ(model->historyCount(), count + 1);
            EXPECT_EQ(model->selectedTopicId(), QString::fromUtf8(c.topic));
            EXPECT_EQ(model->scrollRequest()->block, c.block);
            EXPECT_EQ(model->searchText(), "");
        } else {
            EXPECT_EQ(model->historyCount(), count);
            EXPECT_EQ(model->selectedTopicId(), "c");
            EXPECT_EQ(model->searchText(), "query");
        }
    }
    // A link that is only a fragment stays in the topic on show; to the same place it still adds an entry.
    model->navigate("b", -1);
    const int64_t count = model->historyCount();
    EXPECT_TRUE(model->handleLink("#w-1"));
    EXPECT_TRUE(model->handleLink("#w-1"));
    EXPECT_EQ(model->historyCount(), count + 2);
    EXPECT_EQ(model->scrollRequest()->block, 3);
}
