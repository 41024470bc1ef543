/*
 * Checks the help topics and pictures that are really installed, so an edit to a topic can fail
 * these tests without a change in code. Some tests search the wording for claims about what the
 * program can do; others compare the sidebar table with the topics, follow the links through
 * HelpWindowModel, and read the illustrations. The last one opens the help window and waits for
 * the pictures to appear. Loading is asynchronous in the model and the window, so those tests wait
 * on a condition before they look at results.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/help/HelpBlock.h"
#include "app/help/HelpContentView.h"
#include "app/help/HelpImageCache.h"
#include "app/help/HelpImageView.h"
#include "app/help/HelpSidebarGroup.h"
#include "app/help/HelpTopicLoader.h"
#include "app/help/HelpTopicView.h"
#include "app/help/HelpWindowController.h"
#include "app/help/HelpWindowModel.h"
#include "app/help/tests/HelpTestSupport.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::help;
using namespace ovelmere::help::testing;

// The topics and illustrations installed beside the program.
namespace {

// QStringLiteral needs a string literal, so the build has to define the macro as a quoted path.
// The Topics folder is expected directly under it.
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

// Gathers links from the block's own text, list items, table headers and table cells. A new block
// field with inline text must be added here too, or its links go unchecked. Links that occur twice
// are kept twice.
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

// A topic's words in one line, lower case, for phrase checks.
QString searchableText(const HelpTopic& topic)
{
    // Line breaks become single spaces, so a phrase that wraps in the topic's source still matches
    // a claim written on one line.
    return (topic.title + ' ' + topic.summary + ' ' + topic.body).toLower().simplified();
}

// Features the program has, as topics name them: help never calls them missing or to come.
const char* const kBuiltFeatures[] = {"editor", "edit", "save", "mask", "crop", "heal", "slider", "face",
                                      "sync", "collection", "scan", "import", "backup", "materialize"};

}  // namespace

TEST(HelpContent, NoTopicCallsABuiltFeatureMissing)
{
    const std::vector<HelpTopic> topics = installedTopics();
    // Without this, a wrong folder would give no topics and the loop below would pass having
    // checked nothing.
    ASSERT_GT(topics.size(), 50u);
    // What earlier help said of features that have since been built.
    const char* const staleClaims[] = {
        "not available in this version", "not available yet", "cannot open the editor", "cannot save edits",
        "no face index is built", "face search finds nothing", "nothing offers to sync", "does not show collections",
        "does not yet add them", "in this version", "a later version", "when it comes", "when saving comes",
    };
    // The word boundaries keep longer words that merely contain these three letters from matching.
    const QRegularExpression yet(QStringLiteral("\\byet\\b"));
    for (const HelpTopic& topic : topics) {
        SCOPED_TRACE(topic.id.toStdString());
        const QString text = searchableText(topic);
        for (const char* claim : staleClaims)
            EXPECT_FALSE(text.contains(QLatin1String(claim))) << "says \"" << claim << "\"";
        // "Yet" beside a built feature says it is still to come.
        for (const QString& sentence : text.split(QRegularExpression(QStringLiteral("[.;:!?](\\s|$)")))) {
            // A sentence ends only where the punctuation is followed by white space or the end of
            // the text, so the dot in "photo.jpg" does not cut it. A title without closing
            // punctuation runs on into the summary.
            if (!sentence.contains(yet))
                continue;
            // Features are matched as parts of words: "edit" also finds "edited", and "face" also
            // finds "interface".
            for (const char* feature : kBuiltFeatures)
                EXPECT_FALSE(sentence.contains(QLatin1String(feature)))
                    << "\"yet\" beside \"" << feature << "\": " << sentence.toStdString();
        }
    }
}

TEST(HelpContent, TheFrontPageListsOnlyWhatCannotBeDoneHere)
{
    const std::vector<HelpTopic> topics = installedTopics();
    const auto home = std::find_if(topics.begin(), topics.end(), [](const HelpTopic& t) { return t.id == "help-home"; });
    ASSERT_NE(home, topics.end());
    // The section that lists what is unavailable, up to the next heading.
    const QStringList lines = home->body.split(u'\n');
    // The section is found by its wording: the first second-level heading with a lower-case
    // "cannot". Rewording that heading in the topic makes the assertion below fail.
    const auto heading = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QLatin1String("## ")) && line.contains(QLatin1String("cannot"));
    });
    ASSERT_NE(heading, lines.end());
    QString section;
    // A heading of any level ends the section, a "###" subheading included. The space added after
    // each line keeps words apart and lets a phrase match across a line break.
    for (auto line = heading + 1; line != lines.end() && !line->startsWith(u'#'); ++line)
        section += line->toLower() + u' ';
    // An empty section would satisfy every "does not contain" check that follows.
    ASSERT_FALSE(section.trimmed().isEmpty());
    const char* const builtFeatures[] = {"photo editor", "the editor", "editing", "saving", "face recognition",
                                         "face search", "face index", "collections", "sync", "scan everything",
                                         "materialize", "import"};
    for (const char* feature : builtFeatures)
        EXPECT_FALSE(section.contains(QLatin1String(feature))) << "lists \"" << feature << "\" as unavailable";
    // What truly cannot be done here is named.
    for (const char* missing : {"search by description", "model", "cloud"})
        EXPECT_TRUE(section.contains(QLatin1String(missing))) << missing;
}

TEST(HelpContent, FindingFilmNegativesNamesWhatTheCheckLacksHere)
{
    const std::vector<HelpTopic> topics = installedTopics();
    const auto topic =
        std::find_if(topics.begin(), topics.end(), [](const HelpTopic& t) { return t.id == "finding-film-negatives"; });
    ASSERT_NE(topic, topics.end());
    // The search model, the trained probe table and the scene classifier cannot be had here;
    // the topic says so and what decides instead.
    const QString text = searchableText(*topic);
    // The phrases must be lower case, because searchableText has lowered the topic's words.
    for (const char* named : {"search model", "trained table", "scene classifier", "neither for nor against"})
        EXPECT_TRUE(text.contains(QLatin1String(named))) << named;
}

TEST(HelpContent, EveryTopicTheSidebarNamesIsInstalledInItsCategory)
{
    const std::vector<HelpTopic> topics = installedTopics();
    for (HelpCategory category : kAllHelpCategories) {
        for (const HelpSidebarGroup::Definition& row : HelpSidebarGroup::definitions(category)) {
            QStringList ids = row.ids;
            // A row's overview is held apart from its ids, so it is added here to get the same
            // checks.
            if (row.overview)
                ids.prepend(*row.overview);
            for (const QString& id : ids) {
                SCOPED_TRACE(id.toStdString());
                const auto found = std::find_if(topics.begin(), topics.end(), [&](const HelpTopic& t) { return t.id == id; });
                // An ASSERT leaves the test at once, which matters here because the iterator is
                // dereferenced next.
                ASSERT_NE(found, topics.end());
                EXPECT_EQ(found->category, category);
                EXPECT_FALSE(found->summary.isEmpty());
                // A topic's id doubles as its file name, so renaming one means renaming the other.
                EXPECT_TRUE(QFileInfo(kHelpFolder + "/Topics/" + id + ".md").isFile());
            }
        }
        // The loop above goes from the table to the installed topics; this one goes the other way
        // and finds installed topics that no row of the table claims.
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
    // The loop runs over a copy because the model is navigated inside it, so the range does not
    // depend on what the model does with its own list.
    for (const HelpTopic& topic : std::vector<HelpTopic>(model.topics())) {
        for (const QString& link : linksOf(topic)) {
            SCOPED_TRACE((topic.id + " → " + link).toStdString());
            model.navigate(topic.id, -1);
            // Read after navigating to the linking topic, so that step is not counted and the link
            // alone must add the one entry.
            const int64_t before = model.historyCount();
            ASSERT_TRUE(model.handleLink(link)) << "help links stay inside help";
            EXPECT_EQ(model.historyCount(), before + 1) << "the link leads to a topic or heading";
            ++walked;
        }
        for (const HelpBlock& block : HelpBlock::parse(topic.body, 1)) {
            if (block.kind != HelpBlock::Kind::image)
                continue;
            SCOPED_TRACE((topic.id + " shows " + block.reference).toStdString());
            // The path is resolved by the loader, from the reference exactly as the topic writes
            // it.
            const auto path = loader.illustrationPath(block.reference);
            ASSERT_TRUE(path);
            const auto image = HelpImageCache::readHelpImage(*path);
            ASSERT_TRUE(image);
            EXPECT_LE(image->image.width(), HelpImageCache::kMaximumDisplayWidthPx);
        }
    }
    // Guards against a parser or loader change that leaves few links to follow, which would
    // otherwise pass quietly.
    EXPECT_GT(walked, 50);
}

namespace {

// Every name a screen reader finds under `node`, hidden widgets included.
void collectAccessibleNames(QAccessibleInterface* node, QStringList& names)
{
    // An object without an accessible interface gives null, and so may a child; the walk stops
    // there.
    if (!node)
        return;
    names.append(node->text(QAccessible::Name));
    for (int index = 0; index < node->childCount(); ++index)
        collectAccessibleNames(node->child(index), names);
}

QStringList missingImageNotices(QWidget* window)
{
    QStringList names;
    // The filter text leaves the bracket open, so a notice matches whatever words follow.
    collectAccessibleNames(QAccessible::queryAccessibleInterface(window), names);
    return names.filter(QStringLiteral("[missing image"));
}

}  // namespace

TEST(HelpContent, EveryShippedIllustrationShowsItsPictureInTheWindowAndNoNotice)
{
    ensureApplication();
    // Preferences go to a temporary folder, so the run neither reads nor changes the user's own.
    // These objects and the cache are declared before the controller that is handed them, and are
    // therefore destroyed after it.
    ovelmere::testing::TempDir config;
    ovelmere::platform::Preferences preferences{config / "preferences.json"};
    HelpImageCache cache;
    HelpWindowController controller(cache, &preferences, kHelpFolder);
    int shown = 0;
    for (const HelpTopic& topic : installedTopics()) {
        const std::vector<HelpBlock> blocks = HelpBlock::parse(topic.body, 1);
        if (std::none_of(blocks.begin(), blocks.end(), [](const HelpBlock& b) { return b.kind == HelpBlock::Kind::image; }))
            continue;
        SCOPED_TRACE(topic.id.toStdString());
        controller.show(topic.id);
        // Three things must hold together: loading has ended, the selection has reached this
        // topic, and a page exists. Checking only the first could look at the page of the topic
        // shown before.
        ASSERT_TRUE(waitUntil([&] {
            return !controller.model()->isLoading() && controller.model()->selectedTopicId() == topic.id &&
                   controller.contentView()->topicView();
        }));
        // Also while the pictures are still being read.
        EXPECT_EQ(missingImageNotices(controller.window()), QStringList());
        // Taken after the wait, when the page is known to exist, and again for each topic.
        HelpTopicView* page = controller.contentView()->topicView();
        for (size_t index = 0; index < blocks.size(); ++index) {
            if (blocks[index].kind != HelpBlock::Kind::image)
                continue;
            SCOPED_TRACE(blocks[index].reference.toStdString());
            // The index comes from this test's own parse, so the page has to number its blocks
            // just as HelpBlock::parse returns them. A widget of another type casts to null.
            auto* view = qobject_cast<HelpImageView*>(page->blockWidget(int64_t(index)));
            ASSERT_NE(view, nullptr);
            // A notice also ends the wait, so a picture that cannot be read fails at the next
            // check instead of using up the timeout.
            EXPECT_TRUE(waitUntil([&] { return view->showsPicture() || view->showsNotice(); }));
            EXPECT_TRUE(view->showsPicture());
            EXPECT_EQ(view->accessibleName(), blocks[index].alt);
            ++shown;
        }
        EXPECT_EQ(missingImageNotices(controller.window()), QStringList());
    }
    // Fails if no installed topic has a picture, since the loop would then have proved nothing.
    EXPECT_GT(shown, 0);
}
