/*
 * Builds one topic view from a topic held in memory and checks, block by block, which widget each
 * kind of Markdown becomes and how the text scale reaches its fonts. Model, cache and loader are
 * real, but the loader points at an empty folder, so the illustration cannot be found.
 */
#include "app/help/HelpTopicView.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>

#include "app/help/HelpImageCache.h"
#include "app/help/HelpLinkedText.h"
#include "app/help/HelpTopicLoader.h"
#include "app/help/HelpWindowModel.h"
#include "app/help/tests/HelpTestSupport.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::help;
using namespace ovelmere::help::testing;

TEST(HelpTopicView, PresentsEachKindOfBlock)
{
    // Qt needs the application object before the first widget is constructed.
    ensureApplication();
    ovelmere::testing::TempDir dir;
    const HelpTopicLoader loader(qpath(dir.path()));
    HelpWindowModel model{loader};
    HelpImageCache cache;
    // The source yields six blocks: heading 0, plain paragraph 1, linked paragraph 2, numbered
    // list 3, table 4 and illustration 5. The indexes below depend on this order.
    const HelpTopic topic{.id = "sample",
                          .title = "Sample",
                          .body = "# One\nplain words\n\nwith a [link](ovelmere-help://x)\n\n5. five\n9. nine\n\n"
                                  "| A | B |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |\n\n![](missing.png)"};
    QStringList links;
    HelpTopicView view(topic, 1.15, model, cache, loader, [&](const QString& link) { links.append(link); });
    ASSERT_EQ(view.blockCount(), 6u);
    EXPECT_EQ(view.welcomeView(), nullptr) << "only the home topic has the welcome card";

    auto* heading = view.blockWidget(0)->findChild<QLabel*>();
    ASSERT_NE(heading, nullptr);
    // Sizes are a base times the scale: 26 * 1.15 = 29.9 points here.
    EXPECT_DOUBLE_EQ(heading->font().pointSizeF(), 26 * 1.15);
    auto* plain = qobject_cast<QLabel*>(view.blockWidget(1));
    ASSERT_NE(plain, nullptr) << "a paragraph without links is plain text";
    EXPECT_DOUBLE_EQ(plain->font().pointSizeF(), 15 * 1.15);
    EXPECT_NE(qobject_cast<HelpLinkedText*>(view.blockWidget(2)), nullptr) << "with a link it is linked text";

    QStringList markers;
    for (QLabel* label : view.blockWidget(3)->findChildren<QLabel*>())
        if (label->text().endsWith('.'))
            markers.append(label->text());
    EXPECT_EQ(markers, (QStringList{"1.", "2."})) << "numbering starts at 1 whatever the source says";

    auto* grid = qobject_cast<QGridLayout*>(view.blockWidget(4)->layout());
    ASSERT_NE(grid, nullptr);
    // The header is grid row 0, the body rows are 1, 3 and 5, and the dividers take 2 and 4.
    EXPECT_EQ(grid->rowCount(), 1 + 3 + 2) << "header, three rows and dividers after rows 0 and 1 only";
    auto cellFill = [&](int row) {
        auto* cell = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        // An invalid colour stands for a cell without shading of its own.
        return cell->autoFillBackground() ? cell->palette().color(QPalette::Window) : QColor();
    };
    EXPECT_FALSE(cellFill(1).isValid());
    EXPECT_EQ(cellFill(3), QColor(39, 39, 39)) << "the second body row is shaded";
    EXPECT_FALSE(cellFill(5).isValid());

    auto* notice = view.blockWidget(5)->findChild<QLabel*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "[missing image: missing.png]");
    EXPECT_DOUBLE_EQ(notice->font().pointSizeF(), 13 * 1.15);
    EXPECT_EQ(view.blockWidget(5)->accessibleName(), "Help illustration");
    // One past the last block gives null.
    EXPECT_EQ(view.blockWidget(6), nullptr);
}
