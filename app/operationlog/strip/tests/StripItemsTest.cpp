/*
 * Puts strip items into a shown host, feeds them states and compares the wording, bars, buttons
 * and accessible names that result. Input runs one way: setState replaces what an item shows, and
 * button presses come back through the callback given at construction, which the tests count.
 * Several states carry counts that are negative, zero or above their total, because the items must
 * clamp them before wording and drawing. Two further tests place no item: one measures the
 * contrast of colour pairs, the other samples a button's painted pixels while its hover colour
 * eases in and out.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app/infrastructure/widgets/TextScale.h"

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/launch/DarkPalette.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/NegativeDetectionStripStatus.h"
#include "app/operationlog/strip/PhotosThumbnailBuildStatus.h"
#include "app/operationlog/strip/SearchIndexStripStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {
namespace {

// Stands in for the gallery's bottom strip: places items side by side and shows them.
class TestStripHost : public QWidget {
public:
    TestStripHost()
    {
        m_layout = new QHBoxLayout(this);
        // Set on the host so that items take the dark colours from their parent.
        setPalette(darkPalette());
        // Wide enough for the thumbnail item to keep its rows unstacked until its test narrows it.
        resize(1400, 60);
    }
    // The layout reparents the item to the host, which then deletes it. Showing the host and
    // running events gives the item a real size and makes isVisible() meaningful, since a child of
    // a hidden window reports false.
    void place(QWidget* item)
    {
        m_layout->addWidget(item);
        show();
        QCoreApplication::processEvents();
    }

private:
    QHBoxLayout* m_layout;
};

class StripItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        // Fixes the thousands separator: expected texts such as "12,345" would differ under a
        // German default locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_host = std::make_unique<TestStripHost>();
    }
    std::unique_ptr<TestStripHost> m_host;
};

double fraction(const QProgressBar* bar)
{
    return progressFraction(*bar);
}

TEST_F(StripItems, ThumbnailBuildShowsItsRowsBarsAndPauseInEveryState)
{
    int pauses = 0;
    auto* item = new PhotosThumbnailBuildStatus(1.25, [&] { ++pauses; });
    m_host->place(item);

    // The row text ends in an ellipsis, while the spoken name leaves it out and the 7 of 10 goes
    // into the description.
    item->setState({.isPreparingRecords = true, .preparationWaitingForWriter = true, .preparationCompleted = 7,
                    .preparationTotal = 10});
    // Stops the test on a wrong count, since the lines below index into the rows.
    ASSERT_EQ(item->rowTexts().size(), 1u);
    EXPECT_EQ(item->rowTexts()[0]->text(), "Waiting for another operation…");
    EXPECT_EQ(item->rowWidgets()[0]->accessibleName(), "Waiting for another operation");
    EXPECT_EQ(item->rowWidgets()[0]->accessibleDescription(), "7 of 10");
    EXPECT_TRUE(item->pauseButton()->isVisible());

    // The two rows count different things: 3 built against an estimate of 0, and 20,000 checked
    // against 12,345 records. The second is cut to its total; the first has no total to divide by
    // and counts as full.
    item->setState({.isBuilding = true, .completed = 20000, .recordsTotal = 12345, .built = 3, .total = 0});
    ASSERT_EQ(item->rowTexts().size(), 2u);
    EXPECT_EQ(item->rowTexts()[0]->text(), "Thumbnails built: 3 (estimate: 0)");
    EXPECT_DOUBLE_EQ(fraction(item->rowBars()[0]), 1.0) << "made thumbnails against no estimate fill the bar";
    EXPECT_EQ(item->rowTexts()[1]->text(), "Checking thumbnails: 12,345 of 12,345");
    EXPECT_EQ(item->rowBars()[0]->width(), scaled(180, 1.25));
    EXPECT_EQ(item->rowBars()[1]->width(), scaled(120, 1.25));
    EXPECT_EQ(item->rowBars()[0]->palette().color(QPalette::Highlight), estimatedProgressTint());

    // Negative counts read as 0. With no records at all the checking bar is full, as nothing is
    // left to check.
    item->setState({.isBuilding = true, .completed = -4, .recordsTotal = 0, .built = -1, .total = 10});
    EXPECT_EQ(item->rowTexts()[0]->text(), "Thumbnails built: 0 (estimate: 10)");
    EXPECT_EQ(item->rowTexts()[1]->text(), "Checking thumbnails: 0 of 0");
    EXPECT_DOUBLE_EQ(fraction(item->rowBars()[1]), 1.0);

    StripPauseButton* pause = item->pauseButton();
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_EQ(pause->accessibleName(), "Pause thumbnail building");
    EXPECT_EQ(pause->toolTip(),
              "Pause thumbnail building. Built thumbnails are kept, and remaining work can resume later.");
    // TextsReadOnTheDarkPalette repeats these two colours as literals; change them together.
    EXPECT_EQ(pause->fillColor(), QColor(58, 58, 58));
    EXPECT_EQ(pause->labelColor(), QColor(224, 224, 224));
    pause->click();
    pause->click();
    EXPECT_EQ(pauses, 2) << "every press asks again";

    EXPECT_FALSE(item->isCompact());
    item->setFixedWidth(260);
    QCoreApplication::processEvents();
    EXPECT_TRUE(item->isCompact()) << "a narrow strip stacks the rows";
}

TEST_F(StripItems, SearchIndexBuildFollowsItsPhasesAndDisablesPauseWhilePausing)
{
    int pauses = 0;
    auto* item = new SearchIndexStripStatus(1.1, [&] { ++pauses; });
    m_host->place(item);

    // Finding has no total to count against, so an estimated bar takes the counted bar's place.
    item->setState({.isBuilding = true, .phase = SearchIndexPhase::finding});
    EXPECT_EQ(item->text()->text(), "Finding photos to index…");
    ASSERT_NE(item->estimatedBar(), nullptr);
    EXPECT_FALSE(item->bar()->isVisible());
    // A QPointer turns null when its object is deleted, which tells a replaced bar from one that
    // is merely hidden.
    QPointer<EstimatedProgressStatus> finding = item->estimatedBar();
    // The estimate's own ticks keep the names a screen reader calls it by.
    QTest::qWait(250);
    EXPECT_EQ(finding->accessibleName(), "Estimated progress");
    EXPECT_EQ(finding->bar()->accessibleName(), "Estimated progress");

    item->setState({.isBuilding = true, .phase = SearchIndexPhase::loadingModel});
    EXPECT_EQ(item->text()->text(), "Loading the search model…");
    // The test runs no event loop between the new state and this line, so the old bar must be gone
    // by the time setState returns; a deferred delete would leave the pointer set.
    EXPECT_TRUE(finding.isNull()) << "a new phase starts a new estimated bar";
    EXPECT_NE(item->estimatedBar(), nullptr);

    item->setState({.isBuilding = true, .phase = SearchIndexPhase::indexing, .totalCount = 2000, .processedCount = 2500});
    EXPECT_EQ(item->estimatedBar(), nullptr);
    EXPECT_TRUE(item->bar()->isVisible());
    EXPECT_EQ(item->text()->text(), "Building search index… 2,000 of 2,000");
    EXPECT_DOUBLE_EQ(fraction(item->bar()), 1.0);
    EXPECT_EQ(item->accessibleName(), item->text()->text());
    item->pauseButton()->click();
    EXPECT_EQ(pauses, 1);

    // A pause reason replaces the building text and is inserted word for word, so it must be a
    // phrase that fits before "runs".
    item->setState({.isBuilding = true, .phase = SearchIndexPhase::indexing, .pausedFor = "face recognition indexing",
                    .totalCount = 10, .processedCount = 4});
    EXPECT_EQ(item->text()->text(),
              "Search index paused while face recognition indexing runs — 4 of 10 · it continues on its own");

    // Cancelling outranks the phase: the finding text is not shown, and the disabled button keeps
    // the request from being sent again.
    item->setState({.isBuilding = true, .phase = SearchIndexPhase::finding, .isCancelling = true});
    EXPECT_EQ(item->text()->text(), "Pausing the search index… finishing the photos in progress");
    EXPECT_FALSE(item->pauseButton()->isEnabled());

    // 5 in total less 4 processed leaves 1, with the noun in the singular. Without counts or the
    // indexing step reached there is no note, and an owed index without counts says "some photos".
    EXPECT_EQ(semanticIndexNoteText({.isBuilding = true, .phase = SearchIndexPhase::indexing, .totalCount = 5,
                                     .processedCount = 4, .reachedIndexingStep = true}),
              "1 photo not indexed yet");
    EXPECT_EQ(semanticIndexNoteText({.isBuilding = true, .phase = SearchIndexPhase::indexing}), std::nullopt);
    EXPECT_EQ(semanticIndexNoteText({.isIndexOwed = true}), "some photos not indexed yet");

    // The note keeps to one line and ends with "…" where it does not fit.
    SemanticIndexNote note(1.1);
    note.setState({.isIndexOwed = true});
    // Half the text's own width cannot hold it, whatever font the machine has.
    const int narrow = note.fontMetrics().horizontalAdvance(note.text()) / 2;
    const QStringList shown = note.shownLines(narrow);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().endsWith(QChar(0x2026))) << shown.front().toStdString();
}

TEST_F(StripItems, FilmNegativeRunWordingBarAndCancel)
{
    int cancels = 0;
    auto* item = new NegativeDetectionStripStatus(1.1, [&] { ++cancels; });
    m_host->place(item);

    struct Case {
        const char* name;
        NegativeDetectionState state;
        const char* text;
    };
    // Two cases settle which wording wins: when this run holds another pass back, the text stays
    // "Finding…" even with a pause reason set; when it holds none, the reason is shown. A complete
    // count of 500 is cut to the total of 400, while 1,200 found is not cut, and 0 found is left
    // out.
    const Case cases[] = {
        {"not counted yet", {.isRunning = true}, "Finding film negatives…"},
        {"both passes held", {.isRunning = true, .holdsFaceIndexPaused = true, .holdsSearchIndexPaused = true,
                              .completeCount = 120, .totalCandidateCount = 400},
         "Finding film negatives… 120 of 400 · face indexing and the search index will resume afterwards"},
        {"paused for a held pass", {.isRunning = true, .pausedFor = "face recognition indexing",
                                    .holdsFaceIndexPaused = true, .completeCount = 120, .totalCandidateCount = 400},
         "Finding film negatives… 120 of 400 · face indexing will resume afterwards"},
        {"paused for the search build, nothing held", {.isRunning = true, .pausedFor = "the search index build",
                                                        .completeCount = 120, .totalCandidateCount = 400},
         "Film-negative detection paused while the search index build runs — 120 of 400 checked · it continues on its "
         "own"},
        {"waiting for an owed index", {.isRunning = true, .pausedFor = "an owed search index build",
                                       .completeCount = 1, .totalCandidateCount = 2},
         "Film-negative detection is waiting for the search index to be built — 1 of 2 checked · it continues on its "
         "own afterwards"},
        {"found some", {.isRunning = true, .completeCount = 500, .detectedCount = 1200, .totalCandidateCount = 400},
         "Finding film negatives… 400 of 400 · 1,200 found"},
        {"none found", {.isRunning = true, .completeCount = 5, .totalCandidateCount = 400},
         "Finding film negatives… 5 of 400"},
    };
    // One item goes through the whole table, so a remnant of an earlier state would show up in a
    // later text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item->setState(c.state);
        EXPECT_EQ(item->text()->text().toStdString(), c.text);
        EXPECT_TRUE(item->cancelButton()->isEnabled());
    }
    // Reads the state the loop ended on, so "none found" must stay the last case. 5 / 400 is
    // 0.0125; the tolerance allows for a QProgressBar holding whole-number values.
    EXPECT_NEAR(fraction(item->bar()), 5.0 / 400.0, 0.001);
    item->cancelButton()->click();
    EXPECT_EQ(cancels, 1);

    // Stopping outranks the pause reason and blocks a second press.
    item->setState({.isRunning = true, .isCancelling = true, .pausedFor = "face recognition indexing"});
    EXPECT_EQ(item->text()->text(), "Stopping film-negative detection… finishing the photos in progress");
    EXPECT_FALSE(item->cancelButton()->isEnabled());
    EXPECT_FALSE(item->accessibleName().isEmpty());

    // A notice outranks a failure message when both are set.
    EXPECT_EQ(negativeDetectionSummarySymbol({.notice = "later", .failureMessage = "x"}), "clock");
    EXPECT_EQ(negativeDetectionSummarySymbol({.wasCancelled = true}), "xmark.circle");
    int dismissed = 0;
    auto* summary = new NegativeDetectionSummaryStatus(1.1, {.message = "Film negatives: 2 found in 40 photos."},
                                                       [&] { ++dismissed; });
    m_host->place(summary);
    EXPECT_EQ(summary->message()->text(), "Film negatives: 2 found in 40 photos.");
    EXPECT_EQ(summary->symbol()->objectName(), "checkmark.circle");
    summary->dismissButton()->click();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(summary->dismissButton()->accessibleName().isEmpty());

    // A new text size reaches both items while they show: their window calls setTextScale.
    for (QWidget* shown : std::initializer_list<QWidget*>{item, summary})
        ASSERT_GE(shown->metaObject()->indexOfMethod("setTextScale(double)"), 0);
    // Sizes are taken from the unscaled base, not from the current size: an item built at 1.1 ends
    // at scaled(180, 1.5), with no trace of 1.1.
    item->setTextScale(1.5);
    EXPECT_EQ(item->text()->font().pointSizeF(), scaledFont(TextStyle::callout, 1.5).pointSizeF());
    EXPECT_EQ(item->cancelButton()->font().pointSizeF(), scaledFont(TextStyle::callout, 1.5).pointSizeF());
    EXPECT_EQ(item->bar()->width(), scaled(180, 1.5));
    EXPECT_EQ(item->layout()->spacing(), scaled(12, 1.5));
    summary->setTextScale(1.5);
    EXPECT_EQ(summary->message()->font().pointSizeF(), scaledFont(TextStyle::callout, 1.5).pointSizeF());
    EXPECT_EQ(summary->layout()->spacing(), scaled(8, 1.5));
}

// The pause label's colour pairs are written out here and not read from the button, so a new
// button colour must be entered here as well.
TEST_F(StripItems, TextsReadOnTheDarkPalette)
{
    const QPalette palette = darkPalette();
    EXPECT_GE(contrastRatio(QColor(224, 224, 224), QColor(58, 58, 58)), 4.5) << "pause label at rest";
    EXPECT_GE(contrastRatio(QColor(42, 42, 42), QColor(200, 200, 200)), 4.5) << "pause label under the pointer";
    EXPECT_GE(contrastRatio(palette.color(QPalette::PlaceholderText), palette.color(QPalette::Window)), 4.5)
        << "secondary texts and symbols";
}

TEST(StripPauseButtonDrawing, HoverEasesIntoItsColoursAndBack)
{
    ovelmere::testing::ensureApplication();
    StripPauseButton button(QStringLiteral("Pause"), QStringLiteral("Pause"), {}, {}, 1.0);
    // No layout sizes this button, so it takes its own preferred size before it is grabbed.
    button.resize(button.sizeHint());
    button.show();
    // Reads a painted pixel at half the height and a tenth of the width plus 2 in from the left,
    // where the fill shows: 60 pixels wide gives column 8. fillColor() would not do, as it jumps
    // to the new colour at once.
    const auto centreColour = [&button] {
        const QImage image = button.grab().toImage();
        return QColor(image.pixel(2 + image.width() / 10, image.height() / 2));
    };
    const QColor resting = centreColour();
    EXPECT_EQ(resting, QColor(58, 58, 58));

    // Sent by hand, so the test needs no real pointer over the window.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    EXPECT_EQ(button.fillColor(), QColor(200, 200, 200));
    EXPECT_LT(centreColour().red(), 200) << "the fill moves there over 0.12 s, not at once";
    // 60,000 ms is a ceiling for slow machines: qWaitFor runs events, which move the animation on,
    // and returns once the colour is reached.
    EXPECT_TRUE(QTest::qWaitFor([&] { return centreColour() == QColor(200, 200, 200); }, 60000));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return centreColour() == resting; }, 60000));
}

}  // namespace
}  // namespace ovelmere
