/*
 * Writes small Markdown files into temporary folders, loads them through HelpTopicLoader and
 * compares the topics with expected values. Two tests are tables of one-file cases that go through
 * loadText; the others build a folder themselves, because they check which files are found,
 * refused or preferred. None of them calls ensureApplication, so what they use of the loader has
 * to work without a QApplication.
 */
#include "app/help/HelpTopicLoader.h"

#include <gtest/gtest.h>

#include "app/help/tests/HelpTestSupport.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::help;
using ovelmere::help::testing::qpath;
using ovelmere::help::testing::writeText;

namespace {

// The file name matters to cases without a topic-id or title: the default sample.md is where the
// expected "sample" comes from. A failed load is recorded as a failure and then replaced by an
// empty topic, so the caller's comparisons still run instead of reading an empty optional.
HelpTopic loadText(const std::string& text, const std::string& name = "sample.md")
{
    ovelmere::testing::TempDir dir;
    writeText(dir / name, text);
    auto topic = HelpTopicLoader::loadTopic(qpath(dir / name));
    EXPECT_TRUE(topic.has_value());
    return topic.value_or(HelpTopic{});
}

}  // namespace

// An order has to be a whole number that fits int64_t. A sign and leading zeros are accepted,
// while 5a, 2.5, an empty value and 9223372036854775808, one past the maximum, fall back to 1000.
// Category names match by exact case, so Finding falls back to start just as nowhere does.
TEST(HelpTopicLoader, ReadsHeaderValues)
{
    struct Case {
        const char* header;
        int64_t order;
        HelpCategory category;
    };
    const Case cases[] = {
        {"<!-- order: 5 -->", 5, HelpCategory::start},
        {"<!-- order: +5 -->", 5, HelpCategory::start},
        {"<!-- order: -7 -->", -7, HelpCategory::start},
        {"<!-- order: 007 -->", 7, HelpCategory::start},
        {"<!-- order: 5a -->", 1000, HelpCategory::start},
        {"<!-- order: 2.5 -->", 1000, HelpCategory::start},
        {"<!-- order: -->", 1000, HelpCategory::start},
        {"<!-- order: 9223372036854775808 -->", 1000, HelpCategory::start},
        {"<!-- category: finding -->", 1000, HelpCategory::finding},
        {"<!-- category: Finding -->", 1000, HelpCategory::start},
        {"<!-- category: nowhere -->", 1000, HelpCategory::start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const HelpTopic topic = loadText(std::string(c.header) + "\nBody\n");
        EXPECT_EQ(topic.order, c.order);
        EXPECT_EQ(topic.category, c.category);
    }
}

// The header is the run of one-line comments and blank lines at the top; the first other line
// starts the body, so the late title after Body stays text. Keys ignore case, the value begins
// after the first colon, and a repeated key takes its last value. Without a title, the first line
// with a single # and a blank supplies it, then the file name.
TEST(HelpTopicLoader, SplitsHeaderFromBody)
{
    struct Case {
        const char* text;
        const char* id;
        const char* title;
        const char* summary;
        const char* body;
    };
    const Case cases[] = {
        {"Just text\nmore", "sample", "sample", "", "Just text\nmore"},
        {"# Big Title\nText", "sample", "Big Title", "", "# Big Title\nText"},
        {"## Second\n#Tight\n# Real\n", "sample", "Real", "", "## Second\n#Tight\n# Real\n"},
        {"<!-- TITLE: Time: 10:30 -->\nx", "sample", "Time: 10:30", "", "x"},
        {"<!-- topic-id: a -->\n\n\t<!-- summary: S -->\nBody\n<!-- title: late -->", "a", "sample", "S",
         "Body\n<!-- title: late -->"},
        {"<!-- no colon -->\n<!--: empty key -->\n<!-- title: T -->\nB", "sample", "T", "", "B"},
        {"<!-- title: first -->\n<!-- title: second -->\nB", "sample", "second", "", "B"},
        {"<!-- title: spread\nover -->\nB", "sample", "sample", "", "<!-- title: spread\nover -->\nB"},
        {"\n<!-- title: only -->\n\n", "sample", "only", "", ""},
        {"<!-- topic-id: -->\nB", "", "sample", "", "B"},
        {"A\r\nB\rC\n", "sample", "sample", "", "A\nB\nC\n"},
    };
    // An empty topic-id counts as given and yields an empty id, not the file name. CRLF and a lone
    // CR both become one line feed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const HelpTopic topic = loadText(c.text);
        EXPECT_EQ(topic.id, QString::fromUtf8(c.id));
        EXPECT_EQ(topic.title, QString::fromUtf8(c.title));
        EXPECT_EQ(topic.summary, QString::fromUtf8(c.summary));
        EXPECT_EQ(topic.body, QString::fromUtf8(c.body));
    }
}

// The bytes ff and fe cannot occur in UTF-8, so bad.md is refused whole. The link is refused
// although its target loads.
TEST(HelpTopicLoader, RefusesWhatIsNotUtf8TextOrIsALink)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "bad.md", std::string("ok\xff\xfe"));
    writeText(dir / "good.md", "fine");
    std::filesystem::create_symlink(dir / "good.md", dir / "link.md");
    EXPECT_FALSE(HelpTopicLoader::loadTopic(qpath(dir / "bad.md")));
    EXPECT_FALSE(HelpTopicLoader::loadTopic(qpath(dir / "link.md")));
    EXPECT_FALSE(HelpTopicLoader::loadTopic(qpath(dir / "missing.md")));

    const std::vector<HelpTopic> topics = HelpTopicLoader(qpath(dir.path())).loadAllTopics();
    ASSERT_EQ(topics.size(), 1u) << "the unreadable files are skipped, the others still load";
    EXPECT_EQ(topics[0].id, "good");
}

// The copy of shared.md in the top folder hides the one in Help/Topics by file name, whereas
// twin.md and twin2.md share just an id. Ignoring case puts alpha before Beta; a plain comparison
// would reverse them.
TEST(HelpTopicLoader, FirstFileOfANameWinsAndTopicsSortByOrderThenTitle)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "shared.md", "<!-- title: top level -->\n<!-- order: 1 -->\n");
    writeText(dir / "Help/Topics/shared.md", "<!-- title: shadowed -->\n");
    writeText(dir / "Topics/beta.md", "<!-- title: Beta -->\n<!-- order: 5 -->\n");
    writeText(dir / "Topics/alpha.md", "<!-- title: alpha -->\n<!-- order: 5 -->\n");
    writeText(dir / "Help/twin.md", "<!-- topic-id: same -->\n<!-- title: Twin -->\n<!-- order: 9 -->\n");
    writeText(dir / "Help/twin2.md", "<!-- topic-id: same -->\n<!-- title: twin -->\n<!-- order: 9 -->\n");
    writeText(dir / "Help/Deeper/ignored.md", "not searched");

    const std::vector<HelpTopic> topics = HelpTopicLoader(qpath(dir.path())).loadAllTopics();
    QStringList titles;
    for (const HelpTopic& topic : topics)
        titles.append(topic.title);
    EXPECT_EQ(titles, (QStringList{"top level", "alpha", "Beta", "Twin", "twin"}))
        << "case-insensitive titles within an order; equal titles keep the order found";
    // Their titles differ, so == cannot tell whether a topic's content has changed.
    EXPECT_EQ(topics[3], topics[4]) << "topics with one id are equal and both kept";
}

// Images comes before Help, so its shot.png wins. A folder part is dropped before the search, but
// the extension is part of the name.
TEST(HelpTopicLoader, FindsIllustrationsByFileNameInTheSearchedFolders)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "Images/shot.png", "x");
    writeText(dir / "Help/shot.png", "y");
    writeText(dir / "Help/Images/other.png", "z");
    const HelpTopicLoader loader(qpath(dir.path()));
    EXPECT_EQ(loader.illustrationPath("shot.png"), qpath(dir / "Images/shot.png"));
    EXPECT_EQ(loader.illustrationPath("any/folder/shot.png"), qpath(dir / "Images/shot.png"));
    EXPECT_EQ(loader.illustrationPath("other.png"), qpath(dir / "Help/Images/other.png"));
    EXPECT_FALSE(loader.illustrationPath("shot"));
    EXPECT_FALSE(loader.illustrationPath("missing.png"));
}
