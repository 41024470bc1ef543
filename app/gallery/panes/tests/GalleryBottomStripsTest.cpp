/*
 * Exercises the strips under the gallery: a free predicate that decides whether the job row shows,
 * and the GalleryBottomStrips widget that asks for its inputs through a callback. One test changes
 * a local inputs struct between refresh() calls and compares where two strips land; the other
 * hides and shows single strips and checks that the panels around them follow, at three
 * combinations of starting and later text scale. Each test calls ensureApplication() first,
 * because Qt widgets cannot be created without an application object.
 */
#include "app/gallery/panes/GalleryBottomStrips.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(GalleryBottomStrips, TheJobRowShowsWhileAnyServiceWorksOrHoldsAResult)
{
    ovelmere::testing::ensureApplication();
    EXPECT_FALSE(galleryJobStripIsVisible({})) << "nothing running, no summaries, no end states";
    EXPECT_TRUE(galleryJobStripIsVisible({.folderSyncRollupPending = true}));
    EXPECT_TRUE(galleryJobStripIsVisible({.cullingSummary = true}));
    EXPECT_TRUE(galleryJobStripIsVisible({.copyResultShown = true}));

    GalleryJobStripInputs inputs;
    GalleryBottomStrips strips;
    // The callback captures `inputs` by reference, so an assignment to it takes effect at the next
    // refresh(). `inputs` is declared before `strips` and so outlives the widget that holds the
    // callback.
    strips.setJobStripInputs([&inputs] { return inputs; });
    strips.addJobStrip(new QLabel(QStringLiteral("Building thumbnails")));
    strips.show();
    EXPECT_FALSE(strips.jobStripRow()->isVisible());
    inputs.thumbnailsBuilding = true;
    strips.refresh();
    EXPECT_TRUE(strips.jobStripRow()->isVisible());
    inputs = {};
    strips.refresh();
    EXPECT_FALSE(strips.jobStripRow()->isVisible());

    auto* failed = new QLabel(QStringLiteral("Select All failed"));
    auto* faces = new QLabel(QStringLiteral("Searching faces"));
    // The strips are set in the opposite order to the one expected on screen, which proves that
    // the Strip value and not the order of calls decides the position.
    strips.setStrip(GalleryBottomStrips::Strip::faceSearchProgress, faces);
    strips.setStrip(GalleryBottomStrips::Strip::selectAllReadFailed, failed);
    // A layout change is normally applied later from the event loop; activate() applies it now so
    // that the positions read next are current.
    strips.layout()->activate();
    // mapTo() puts both positions in the coordinates of `strips`, so they compare correctly even
    // if the labels have different parents.
    EXPECT_LT(failed->mapTo(&strips, QPoint()).y(), faces->mapTo(&strips, QPoint()).y())
        << "the Select All strip sits above the face-search strip";
}

// The job row and both description-search strips sit on the same panel under a divider; a
// description-search panel shows only while its strip does.
TEST(GalleryBottomStrips, TheJobRowAndTheDescriptionSearchStripsSitOnTheScaledPanel)
{
    ovelmere::testing::ensureApplication();
    // Made at a scale, or made at one and given a new text size as the window gives it.
    for (const auto& [made, scale] : {std::pair(1.0, 1.0), std::pair(1.55, 1.55), std::pair(1.1, 1.55)}) {
        SCOPED_TRACE(std::to_string(made) + " then " + std::to_string(scale));
        GalleryBottomStrips strips(made);
        if (scale != made) {
            // Calling by name works only while setTextScale is invokable and takes a double;
            // otherwise invokeMethod returns false and the assertion stops the test.
            ASSERT_TRUE(QMetaObject::invokeMethod(&strips, "setTextScale", Qt::DirectConnection, Q_ARG(double, scale)));
        }
        auto* running = new QLabel(QStringLiteral("Searching descriptions…"));
        auto* outcome = new QLabel(QStringLiteral("No photos match “harbour at dusk”."));
        // An explicit hide() survives the parent being shown, so this strip is still hidden after
        // strips.show().
        outcome->hide();
        strips.setStrip(GalleryBottomStrips::Strip::semanticSearch, running);
        strips.setStrip(GalleryBottomStrips::Strip::semanticOutcome, outcome);
        strips.show();
        const struct {
            const char* name;
            QWidget* fill;
        } panels[] = {
            {"job row", strips.jobStripRow()->findChild<QWidget*>(QStringLiteral("panelFill"))},
            {"description search", running->parentWidget()},
            {"its outcome", outcome->parentWidget()},
        };
        for (const auto& panel : panels) {
            SCOPED_TRACE(panel.name);
            ASSERT_TRUE(panel.fill);
            const auto* row = qobject_cast<QHBoxLayout*>(panel.fill->layout());
            ASSERT_TRUE(row);
            // At 1.55 the margins are 12 × 1.55 = 18.6, so 19, and 7 × 1.55 = 10.85, so 11. The
            // 1.1 then 1.55 case must reach the same 19: rescaling the already rounded 13 would
            // give about 18.3, so 18.
            EXPECT_EQ(row->contentsMargins(), QMargins(qRound(12 * scale), qRound(7 * scale), qRound(12 * scale),
                                                       qRound(7 * scale)));
            EXPECT_EQ(row->spacing(), qRound(12 * scale));
            EXPECT_TRUE(panel.fill->autoFillBackground());
            EXPECT_EQ(panel.fill->palette().color(QPalette::Window), QColor(81, 81, 81));
            const QWidget* framed = panel.fill->parentWidget();
            // The search stays with direct children because QLabel is itself a QFrame; a recursive
            // search could return the strip's label instead of the divider.
            auto* divider = framed->findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_TRUE(divider);
            EXPECT_EQ(divider->frameShape(), QFrame::HLine);
            EXPECT_LT(framed->layout()->indexOf(divider), framed->layout()->indexOf(panel.fill))
                << "the divider is above the fill";
        }
        QWidget* runningPanel = running->parentWidget()->parentWidget();
        QWidget* outcomePanel = outcome->parentWidget()->parentWidget();
        EXPECT_TRUE(runningPanel->isVisible());
        EXPECT_FALSE(outcomePanel->isVisible()) << "no divider or fill without its strip";
        EXPECT_TRUE(strips.reportsWork());
        // Only the label is hidden and refresh() is not called, so the panel has to react to its
        // strip's own change of visibility.
        running->hide();
        EXPECT_FALSE(runningPanel->isVisible());
        EXPECT_FALSE(strips.reportsWork());
        outcome->show();
        EXPECT_TRUE(outcomePanel->isVisible());
        // isVisible() is true only when every ancestor is visible too, so this also proves that
        // the panel opened around the label.
        EXPECT_TRUE(outcome->isVisible());
        EXPECT_TRUE(strips.reportsWork());
    }
}
