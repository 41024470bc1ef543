/*
 * Drives the crop overlay, the inline tool surfaces, the tool button row and the white balance
 * overlay as real widgets, then reads back what they report. Fixture structs build a widget of
 * known size, wire its callbacks to vectors and let a test compare the recorded values with
 * numbers worked out from that size. The surface and button row tests instead open a model on a
 * generated photo, change its recipe or click a button, and check that widget, model and undo
 * stack agree. Declaration order matters throughout: the application comes before widgets, and the
 * undo stack before the model that is given it. Where rendering or model loading runs in the
 * background, a test spins the event loop until the result is there.
 */
#include <filesystem>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorCropCursors.h"
#include "app/editor/canvas/EditorCropOverlay.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/common/EditorWhiteBalanceOverlay.h"
#include "app/editor/inspector/EditorInlineToolSurfaces.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/inspector/EditorToolButtonRow.h"
#include "app/editor/inspector/tests/ProportionalDigitFont.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/tests/EditorTestFixture.h"

using namespace ovelmere;
using editing::NegativeConversionRecipe;
using editing::RectD;
using ovelmere::testing::digitsShareOneWidth;
using ovelmere::testing::EditorFixture;

namespace {

// Used as a base class because bases are constructed before members. A fixture that derives from
// it can hold widgets as plain members, and the application still exists before the first of them
// is built.
struct ApplicationFirst {
    ApplicationFirst() { ovelmere::testing::ensureApplication(); }
};

// An overlay over a laid-out photo that records every edit it reports.
struct CropOverlayFixture : ApplicationFirst {
    // Must stay declared before overlay, whose initialiser takes its address, since members are
    // initialised in declaration order.
    QWidget window;
    EditorCropOverlay* overlay = new EditorCropOverlay(&window);
    std::vector<std::pair<RectD, double>> edits;

    // Kept as members because the edit callback needs the image rectangle and ratio again long
    // after the constructor's arguments are gone.
    QRectF m_imageRect;
    std::optional<double> m_ratio;

    explicit CropOverlayFixture(QRectF imageRect = {50, 50, 300, 200}, std::optional<double> ratio = std::nullopt)
        : m_imageRect(imageRect), m_ratio(ratio)
    {
        window.resize(400, 300);
        overlay->setGeometry(0, 0, 400, 300);
        // The crop rectangle is given in fractions of the image, so {0, 0, 1, 1} covers the whole
        // photo and its corners fall on the corners of imageRect.
        overlay->setState(imageRect, 0, {0, 0, 1, 1}, ratio);
        // Plays the part of the owner: each reported edit is stored and handed straight back
        // through setState, so a drag goes on from the state it has just produced. The lambda
        // holds this, so a fixture must not be copied or moved.
        overlay->setOnEdit([this](RectD rect, double angle) {
            edits.emplace_back(rect, angle);
            overlay->setState(m_imageRect, angle, rect, m_ratio);
        });
    }
};

// Enters a value as a user would. QLineEdit::setText alone does not count as finished editing, so
// the Return key is what commits the number to the row.
void typeValue(EditorSliderRow* row, double value)
{
    row->field()->setText(QString::number(value));
    QTest::keyClick(row->field(), Qt::Key_Return);
}

}  // namespace

TEST(EditorCropOverlay, AHandleIsTakenWithinFourteenPointsAndTheAspectHoldsInEitherOrientation)
{
    CropOverlayFixture fixture;
    using Kind = EditorCropOverlay::Zone::Kind;
    // The top left corner of the box is at (50, 50), so x = 64 is exactly 14 points away and still
    // takes the handle. At 64.01 the point is past the limit and falls through to the inside of
    // the box.
    EXPECT_EQ(fixture.overlay->zoneAt({64, 50}).kind, Kind::handle);
    EXPECT_EQ(fixture.overlay->zoneAt({64, 50}).handle, EditorCropOverlay::Handle::topLeft);
    EXPECT_EQ(fixture.overlay->zoneAt({64.01, 50}).kind, Kind::inside);
    // Right and bottom edges are outside the box; far above it is sector 0, left 2, right 6.
    EXPECT_EQ(fixture.overlay->zoneAt({350, 120}).kind, Kind::outside);
    EXPECT_EQ(fixture.overlay->zoneAt({200, 10}).sector, 0);
    EXPECT_EQ(fixture.overlay->zoneAt({10, 150}).sector, 2);
    EXPECT_EQ(fixture.overlay->zoneAt({390, 150}).sector, 6);
    // Compares addresses, not contents: asking twice for one sector must return the same cursor
    // object instead of building a new one.
    EXPECT_EQ(&editorRotationCursor(6), &editorRotationCursor(6));

    // 9 / 16 is 0.5625, which a double holds exactly, so plain equality is enough. The ratio is
    // the same for a landscape and a portrait photo, and an original aspect with a height of zero
    // gives no ratio at all.
    EXPECT_EQ(cropAspectRatio(EditorCropAspect::nineBySixteen, 300, 200), 0.5625);
    EXPECT_EQ(cropAspectRatio(EditorCropAspect::nineBySixteen, 200, 300), 0.5625);
    EXPECT_EQ(cropAspectRatio(EditorCropAspect::original, 300, 0), std::nullopt);
    for (const QRectF image : {QRectF(50, 50, 300, 200), QRectF(100, 20, 200, 260)}) {
        // Both rectangles have their centre at (200, 150), so the drag ends at (205, 190) each
        // time. Measured from the top left corner that is 155 by 140 in the first and 105 by 170
        // in the second, one wider than the ratio and one closer to it, so the lock is tried on
        // different shapes.
        CropOverlayFixture locked(image, 0.5625);
        QTest::mousePress(locked.overlay, Qt::LeftButton, {}, image.bottomRight().toPoint());
        QTest::mouseMove(locked.overlay, (image.center() + QPointF(5, 40)).toPoint());
        QTest::mouseRelease(locked.overlay, Qt::LeftButton, {}, (image.center() + QPointF(5, 40)).toPoint());
        // Stops the test here if the drag reported nothing, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(locked.edits.empty());
        const RectD last = locked.edits.back().first;
        // The edit is in fractions of the image, so width and height are scaled by the image's own
        // sides before dividing. Without that, a 300 by 200 photo would give a ratio off by a
        // factor of 1.5.
        EXPECT_NEAR(last.width * image.width() / (last.height * image.height()), 0.5625, 1e-9);
    }
}

namespace {

// Dark pixels of the cursor image in its top third (rows 0..7) and in its bottom third (16..23).
std::pair<int, int> darkPixelsAboveAndBelow(const QCursor& cursor)
{
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Value-initialised, so both counts start at zero.
    std::pair<int, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // The alpha test is needed because a fully transparent pixel reads as black and would
            // otherwise count as dark. Rows 8 to 15 are counted in neither half, which keeps the
            // middle of the glyph out of the comparison.
            if (colour.alpha() > 128 && colour.value() < 64)
                {
                if (y < 8)
                    ++counts.first;
                else if (y > 15)
                    ++counts.second;
            }
        }
    return counts;
}

}  // namespace

TEST(EditorCropOverlay, TheHoverCursorTellsWhatAPressWouldDoAndTheArcFacesThePointer)
{
    CropOverlayFixture fixture;
    // Sends the move straight to the overlay with no button held, so it is handled as hovering and
    // does not depend on where the real pointer is. It returns the cursor the overlay has set in
    // response.
    const auto hover = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, fixture.overlay->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(fixture.overlay, &move);
        return fixture.overlay->cursor();
    };
    EXPECT_EQ(hover({200, 150}).shape(), Qt::OpenHandCursor);
    QTest::mousePress(fixture.overlay, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(fixture.overlay->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseRelease(fixture.overlay, Qt::LeftButton, {}, QPoint(200, 150));
    // The open hand must come back on the release itself, with no further move to trigger it.
    EXPECT_EQ(fixture.overlay->cursor().shape(), Qt::OpenHandCursor);
    // Each point lies 2 or so points from a handle: the middle of the left edge, the middle of the
    // top edge, and the top left corner.
    EXPECT_EQ(hover({52, 150}).shape(), Qt::SizeHorCursor);
    EXPECT_EQ(hover({200, 52}).shape(), Qt::SizeVerCursor);
    EXPECT_EQ(hover({52, 52}).shape(), Qt::SizeFDiagCursor);

    const QCursor above = hover({200, 10});
    EXPECT_EQ(above.shape(), Qt::BitmapCursor);
    // Pixmaps have no equality operator, so the cache key stands in for one: equal keys mean that
    // both refer to the same pixmap contents.
    EXPECT_EQ(above.pixmap().cacheKey(), editorRotationCursor(0).pixmap().cacheKey());
    // The image is 24 pixels high, so (12, 12) puts the hot spot in its middle and the arc turns
    // around the pointer.
    EXPECT_EQ(above.hotSpot(), QPoint(12, 12));
    EXPECT_EQ(hover({390, 150}).pixmap().cacheKey(), editorRotationCursor(6).pixmap().cacheKey());

    // Sector 0 bows over the top of the centre, sector 4 under it.
    const auto [topOfUp, bottomOfUp] = darkPixelsAboveAndBelow(editorRotationCursor(0));
    EXPECT_GT(topOfUp, 10);
    EXPECT_EQ(bottomOfUp, 0);
    const auto [topOfDown, bottomOfDown] = darkPixelsAboveAndBelow(editorRotationCursor(4));
    EXPECT_EQ(topOfDown, 0);
    EXPECT_GT(bottomOfDown, 10);

    // Sectors are 45 degrees wide and count anticlockwise on screen, starting straight up: up is
    // 0, left 2, down 4 and right 6, with the diagonals between them.
    const QPointF centre(100, 100);
    const std::pair<QPointF, int> sectors[] = {{{100, 50}, 0}, {{50, 50}, 1},  {{50, 100}, 2},  {{50, 150}, 3},
                                               {{100, 150}, 4}, {{150, 150}, 5}, {{150, 100}, 6}, {{150, 50}, 7}};
    for (const auto& [point, sector] : sectors)
        EXPECT_EQ(editorRotationCursorSector(point, centre), sector) << point.x() << "," << point.y();
}

TEST(EditorCropOverlay, AFreeResizeKeepsThirtyTwoPointsAndADragOutsideStraightensToAtMostFortyFive)
{
    CropOverlayFixture fixture;
    // Pulls the bottom right corner past the top left one at (50, 50). The box must neither flip
    // nor vanish: it stops at 32 points a side, stored as 32 / 300 of the width and 32 / 200 of
    // the height.
    QTest::mousePress(fixture.overlay, Qt::LeftButton, {}, QPoint(350, 250));
    QTest::mouseMove(fixture.overlay, QPoint(20, 20));  // across the opposite corner
    QTest::mouseRelease(fixture.overlay, Qt::LeftButton, {}, QPoint(20, 20));
    const RectD shrunk = fixture.edits.back().first;
    EXPECT_NEAR(shrunk.width * 300, 32, 1e-9);
    EXPECT_NEAR(shrunk.height * 200, 32, 1e-9);

    CropOverlayFixture turning;
    QTest::mousePress(turning.overlay, Qt::LeftButton, {}, QPoint(200, 10));  // straight above the box
    EXPECT_TRUE(turning.overlay->isStraightening());
    // Around the centre at (200, 150) the pointer goes from straight up to straight left, which is
    // 90 degrees. The reported angle stops at 45, positive for this anticlockwise turn.
    QTest::mouseMove(turning.overlay, QPoint(10, 150));  // a quarter turn to the left
    EXPECT_EQ(turning.edits.back().second, 45);
    EXPECT_EQ(turning.overlay->angleReadout(), "45.0°");
    QTest::mouseRelease(turning.overlay, Qt::LeftButton, {}, QPoint(10, 150));
    EXPECT_FALSE(turning.overlay->isStraightening());
    // The readout belongs to the gesture, so it is empty again after the release even though the
    // last reported angle was 45.
    EXPECT_EQ(turning.overlay->angleReadout(), "");
}

TEST(EditorInlineToolSurfaces, CropSummarisesTheClampedAngleAndResetsOnlyWhatIsThere)
{
    EditorFixture fixture;
    // Declared before the model so that it is destroyed after it; the model is given a pointer to
    // this stack. The other model tests keep the same order.
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    model->toggleCropTool();
    EditorInlineCropSurface surface(*model);
    EXPECT_FALSE(surface.resetButton()->isEnabled());
    EXPECT_FALSE(surface.summaryLabel()->isVisibleTo(&surface));

    NegativeConversionRecipe turned = model->recipe();
    // Beyond the 45 degree limit on purpose: the summary must show the clamped 45.0 and not the 60
    // that was asked for.
    turned.straightenDegrees = 60;
    model->setRecipe(turned, QStringLiteral("Fixture"));
    EXPECT_EQ(surface.summaryLabel()->text(), "45.0°");
    EXPECT_TRUE(surface.resetButton()->isEnabled());
    // Rounding to one decimal keeps the sign, so a small negative angle reads as minus zero.
    EXPECT_EQ(EditorInlineCropSurface::straightenSummary(-0.04), "-0.0°");

    NegativeConversionRecipe sliver = model->recipe();
    sliver.straightenDegrees = 0;
    // With the angle back at 0, this crop is the one thing left that could be reset. It is 0.01 of
    // the width, a little over one pixel of the 120, and that does not count as a crop, so Reset
    // stays disabled.
    sliver.cropRect = editing::StoredRect{0.1, 0.1, 0.01, 0.5};
    model->setRecipe(sliver, QStringLiteral("Fixture"));
    EXPECT_FALSE(surface.resetButton()->isEnabled());

    EXPECT_FALSE(surface.flipButton()->isEnabled());  // free
    EXPECT_EQ(surface.aspectPicker()->width(), 96);  // at text scale 1
    ASSERT_TRUE(editorButtonStyle(surface.flipButton()));
    EXPECT_TRUE(std::holds_alternative<EditorHoverIconButtonStyle>(*editorButtonStyle(surface.flipButton())));
    surface.aspectPicker()->setCurrentIndex(surface.aspectPicker()->findText("9 : 16"));
    // Setting the index from code does not emit activated, which QComboBox reserves for a choice
    // by the user, so the signal is emitted by hand to reach the surface's handler.
    emit surface.aspectPicker()->activated(surface.aspectPicker()->currentIndex());
    EXPECT_EQ(model->cropAspect(), EditorCropAspect::nineBySixteen);
    EXPECT_TRUE(surface.flipButton()->isEnabled());
    // Done closes the tool, which shows in the model as no active tool.
    surface.doneButton()->click();
    EXPECT_FALSE(model->activeTool());
}

TEST(EditorInlineToolSurfaces, TheHeadingReadsAsOneElementWhoseValueIsTheSummary)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    model->toggleCropTool();
    EditorInlineCropSurface crop(*model);
    // The interface is fetched once and read again after the recipe changes, so the checks below
    // also prove that name and value follow the current state.
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(crop.heading());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(QAccessible::Name), "Crop and straighten");
    EXPECT_EQ(heading->text(QAccessible::Value), "");  // no summary at straighten 0
    EXPECT_EQ(heading->childCount(), 0);  // the title and summary are not read on their own
    NegativeConversionRecipe turned = model->recipe();
    turned.straightenDegrees = 60;
    model->setRecipe(turned, QStringLiteral("Fixture"));
    EXPECT_EQ(heading->text(QAccessible::Value), "45.0°");
    // Digits of equal width keep the readout from shifting sideways as the angle changes.
    EXPECT_TRUE(digitsShareOneWidth(crop.summaryLabel()->font()));

    model->toggleHealTool();
    EditorInlineHealSurface heal(*model);
    NegativeConversionRecipe spotted = model->recipe();
    // One default spot and one at a given place, set together, so the plural form is what gets
    // read.
    spotted.spots = {{}, {0.2, 0.3}};
    model->setRecipe(spotted, QStringLiteral("Heal Spot"));
    QAccessibleInterface* healHeading = QAccessible::queryAccessibleInterface(heal.heading());
    EXPECT_EQ(healHeading->text(QAccessible::Name), "Heal brush");
    EXPECT_EQ(healHeading->text(QAccessible::Value), "2 spots");
    // The surface's own tree holds the heading once, as a leaf.
    QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(&heal);
    // indexOfChild returns -1 for an interface that is not a direct child, so zero or more means
    // that the heading belongs to the surface.
    EXPECT_GE(surface->indexOfChild(healHeading), 0);
}

TEST(EditorInlineToolSurfaces, TextsTakeTheirStylesAtTheTextScaleAndHairlinesEdgeTheBands)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    QWidget editor;
    // On a black background a hairline shows up as a plain rise in lightness, which the pixel
    // comparisons below rely on.
    editor.setStyleSheet(QStringLiteral("background: black;"));
    // Set on the parent before the surfaces are created under it, so they take their fonts and
    // sizes at scale 1.4 from the start.
    setEditorTextScale(&editor, 1.4);
    model->toggleCropTool();
    auto* crop = new EditorInlineCropSurface(*model, &editor);
    NegativeConversionRecipe turned = model->recipe();
    turned.straightenDegrees = 12.34;
    model->setRecipe(turned, QStringLiteral("Fixture"));
    // Title in caption 2 (10 points), summary and "Aspect" in caption (11), the hint in caption 2.
    auto pixelSizeOf = [&](const QString& text) {
        // Finds a label by its exact text. A missing label gives -1, and so does a font that was
        // sized in points instead of pixels, so either case fails the comparison.
        for (QLabel* label : crop->findChildren<QLabel*>())
            if (label->text() == text)
                return label->font().pixelSize();
        return -1;
    };
    // 10 points at 1.4 give 14 pixels. The caption texts give 15.4, rounded to 15, and the aspect
    // picker 134.4, rounded to 134.
    EXPECT_EQ(pixelSizeOf(QStringLiteral("CROP")), 14);
    EXPECT_EQ(pixelSizeOf(QStringLiteral("12.3°")), qRound(11 * 1.4));
    EXPECT_EQ(pixelSizeOf(QStringLiteral("Aspect")), qRound(11 * 1.4));
    EXPECT_EQ(pixelSizeOf(QStringLiteral("Drag corners to crop — drag outside the box to straighten")), 14);
    EXPECT_EQ(crop->aspectPicker()->width(), qRound(96 * 1.4));

    // Sized to its own hint first, so the last row of the grabbed image is the band's real bottom
    // edge.
    crop->resize(300, crop->sizeHint().height());
    const QImage cropBand = crop->grab().toImage();
    // Compares the bottom row with the row two above it, in the middle of the 300 point width,
    // where a hairline must be lighter than the band itself.
    EXPECT_GT(cropBand.pixelColor(150, cropBand.height() - 1).lightness(), cropBand.pixelColor(150, cropBand.height() - 3).lightness());
    EXPECT_EQ(cropBand.pixelColor(150, 0), cropBand.pixelColor(150, 2));  // no hairline along the top

    model->toggleDetailTool();
    auto* detail = new EditorInlineDetailSurface(*model, &editor);
    EXPECT_EQ(detail->chromaOnlyBox()->font().pixelSize(), 14);
    EXPECT_GE(detail->chromaOnlyBox()->minimumHeight(), qRound(28 * 1.4));
    detail->resize(300, detail->sizeHint().height());
    const QImage detailBand = detail->grab().toImage();
    // Unlike the crop band, the detail band carries a hairline along the top as well as the
    // bottom.
    EXPECT_GT(detailBand.pixelColor(150, 0).lightness(), detailBand.pixelColor(150, 2).lightness());
    EXPECT_GT(detailBand.pixelColor(150, detailBand.height() - 1).lightness(),
              detailBand.pixelColor(150, detailBand.height() - 3).lightness());
}

TEST(EditorInlineToolSurfaces, HealCountsSpotsAndOneUndoBringsEveryClearedSpotBack)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    model->toggleHealTool();
    EditorInlineHealSurface surface(*model);
    EXPECT_FALSE(surface.clearButton()->isEnabled());

    // A working copy: changes to it reach the model through setRecipe alone, and it is kept so
    // that the undo result can be compared with it at the end.
    NegativeConversionRecipe spotted = model->recipe();
    spotted.spots.push_back({});
    model->setRecipe(spotted, QStringLiteral("Heal Spot"));
    EXPECT_EQ(surface.summaryLabel()->text(), "1 spot");
    EXPECT_TRUE(surface.summaryIsProminent());
    spotted.spots.push_back({0.2, 0.3});
    model->setRecipe(spotted, QStringLiteral("Heal Spot"));
    EXPECT_EQ(surface.summaryLabel()->text(), "2 spots");

    surface.clearButton()->click();
    EXPECT_TRUE(model->recipe().spots.empty());
    EXPECT_FALSE(surface.summaryLabel()->isVisibleTo(&surface));
    // Clearing two spots must be a single undo step, so one undo has to bring back both, in the
    // same order.
    undo.undo();
    EXPECT_EQ(model->recipe().spots, spotted.spots);

    surface.doneButton()->click();
    EXPECT_FALSE(model->activeTool());
    // Done ends the tool but leaves the spots in the recipe.
    EXPECT_EQ(model->recipe().spots.size(), 2u);
}

TEST(EditorInlineToolSurfaces, TheDenoisePreparationCreepsToNinetyPercentOverFortySeconds)
{
    using Clock = EditorDenoisePreparationProgressView::Clock;
    // A fixed start that the cases count from, so the results do not depend on how fast the test
    // runs.
    const Clock::time_point start = Clock::now();
    struct Case {
        std::optional<Clock::time_point> startedAt;
        bool complete;
        double seconds;
        double fraction;
    };
    // The fraction grows in step with time up to 0.9 at 40 seconds, so 20 seconds give 0.45 and
    // 400 seconds still give 0.9. A time before the start counts as 0, no start time gives 0, and
    // a complete preparation gives 1 whatever the other values are.
    const Case cases[] = {{std::nullopt, false, 10, 0}, {std::nullopt, true, 0, 1}, {start, false, 0, 0}, {start, false, 20, 0.45},
                          {start, false, 40, 0.9},      {start, false, 400, 0.9},   {start, false, -5, 0}, {start, true, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The seconds are a double, so they must be cast to the clock's own tick type before they
        // can be added to a time point.
        const auto now = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.seconds));
        EXPECT_NEAR(EditorDenoisePreparationProgressView::fraction(c.startedAt, c.complete, now), c.fraction, 1e-9);
    }
    ovelmere::testing::ensureApplication();
    // Started 20 s before it is built, whatever time the table above took.
    EditorDenoisePreparationProgressView view(Clock::now() - std::chrono::seconds(20), false);
    // The bar counts in thousandths, so 0.45 is 450. It moves by 22.5 a second, which makes the
    // tolerance of 2 worth about 0.09 seconds of delay between building the view and reading it.
    EXPECT_NEAR(view.bar()->value(), 450, 2);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(view.bar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    EXPECT_EQ(bar->text(QAccessible::Name), "Denoise model preparation");
    // Assistive technology gets a percentage, both as text and as a number, and not the bar's
    // internal 450.
    EXPECT_EQ(bar->text(QAccessible::Value), "45 percent");
    ASSERT_NE(bar->valueInterface(), nullptr);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 45);
    EditorDenoisePreparationProgressView done(std::nullopt, true);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(done.bar())->text(QAccessible::Value), "100 percent");
}

TEST(EditorInlineToolSurfaces, DetailSummarisesTheAmountAndCancelRestoresTheOpeningValues)
{
    // The amount is cut off and not rounded, so 37.6 reads as 37. An amount of zero reads as Off,
    // even with chroma only switched on.
    EXPECT_EQ(EditorInlineDetailSurface::summary(37.6, true), "Amount 37 · Chroma only");
    EXPECT_EQ(EditorInlineDetailSurface::summary(12.9, false), "Amount 12");
    EXPECT_EQ(EditorInlineDetailSurface::summary(0, true), "Off");

    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    // This amount is put in place before the tool opens, because Cancel returns to the values
    // found at opening.
    NegativeConversionRecipe opening = model->recipe();
    opening.denoiseAmount = 20;
    model->setRecipe(opening, QStringLiteral("Fixture"));

    model->toggleDetailTool();
    auto surface = std::make_unique<EditorInlineDetailSurface>(*model);
    // The controls stand only while the denoise model (or its stand-in) is ready.
    using State = EditorMLRuntimes::ModelState;
    // Runs the event loop for up to 30 seconds until preparation ends. The next line then tells a
    // model that failed from one that is merely slow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->mlRuntimes().denoiseState() != State::preparing; }, 30000));
    ASSERT_EQ(model->mlRuntimes().denoiseState(), State::ready);
    EXPECT_FALSE(surface->denoiseRow()->isHidden());
    EXPECT_EQ(surface->preparationView(), nullptr);
    typeValue(surface->denoiseRow(), 60);
    EXPECT_EQ(model->recipe().denoiseAmount, 60);
    EXPECT_EQ(surface->summaryLabel()->text(), "Amount 60");
    surface->cancelButton()->click();
    EXPECT_FALSE(model->activeTool());
    EXPECT_EQ(model->recipe().denoiseAmount, 20);

    // Reset keeps the session, so Cancel after it still restores 20; OK keeps what is set.
    model->toggleDetailTool();
    // The new surface is fully built before the assignment destroys the old one, so for a moment
    // both are attached to the same model.
    surface = std::make_unique<EditorInlineDetailSurface>(*model);
    surface->resetButton()->click();
    EXPECT_EQ(model->recipe().denoiseAmount, 0);
    EXPECT_FALSE(surface->chromaOnlyBox()->isEnabled());
    // Reset has already set the amount to 0, yet Cancel goes back to 20, the value from before the
    // session and not the one left by the last change.
    surface->cancelButton()->click();
    EXPECT_EQ(model->recipe().denoiseAmount, 20);

    model->toggleDetailTool();
    surface = std::make_unique<EditorInlineDetailSurface>(*model);
    typeValue(surface->denoiseRow(), 60);
    // OK is the surface's primary dialog button, not an editor action button.
    EXPECT_EQ(surface->okButton()->property("dialogRole").toString(), QStringLiteral("primary"));
    // An empty result means that no editor button style was attached to this button.
    EXPECT_FALSE(editorButtonStyle(surface->okButton()));
    surface->okButton()->click();
    EXPECT_FALSE(model->activeTool());
    EXPECT_EQ(model->recipe().denoiseAmount, 60);
}

TEST(EditorInlineToolSurfaces, TheLoupeHasRoundedCornersAndTheChromaToggleTintsUnderThePointer)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    model->toggleDetailTool();
    // The loupe picture is rendered in the background, so the surface is built after it has
    // arrived and has a pixmap to show from the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loupeImage().isNull(); }, 30000));
    EditorInlineDetailSurface surface(*model);
    // The tile is cut away at the four corners of radius 4, and only there.
    const QImage loupe = surface.loupePreview()->pixmap().toImage();
    // The last valid pixel indexes, one less than the size. The table expects the four corner
    // pixels to be fully transparent and the two edge middles and the centre to be fully opaque.
    const int right = loupe.width() - 1, bottom = loupe.height() - 1;
    const std::pair<QPoint, int> pixels[] = {{{0, 0}, 0},          {{right, 0}, 0},          {{0, bottom}, 0},
                                             {{right, bottom}, 0}, {{loupe.width() / 2, 0}, 255}, {{0, loupe.height() / 2}, 255},
                                             {loupe.rect().center(), 255}};
    for (const auto& [at, alpha] : pixels)
        EXPECT_EQ(qAlpha(loupe.pixel(at)), alpha) << at.x() << ", " << at.y();

    QCheckBox* chromaOnly = surface.chromaOnlyBox();
    EXPECT_FALSE(editorHoverTintShown(chromaOnly));
    // Enter and Leave are sent directly, so the tint is tested without moving the real pointer.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(chromaOnly, &enter);
    EXPECT_TRUE(editorHoverTintShown(chromaOnly));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(chromaOnly, &leave);
    EXPECT_FALSE(editorHoverTintShown(chromaOnly));
}

TEST(EditorToolButtonRow, ButtonsAreInertBeforeThePreviewAndOnlyLeavingCropRendersAgain)
{
    EditorFixture fixture;
    const coreapi::ImageRecord record = fixture.photo("a.jpg", 120, 80);
    {
        // Built directly on the record and not through openModel, so it has no preview yet. The
        // inner block ends this model and its row before a second model opens the same photo.
        FloatingImageEditorModel unopened(record, fixture.services);
        EditorToolButtonRow row(unopened);
        for (EditorToolSquareButton* button : {row.maskingButton(), row.healButton(), row.cropButton(), row.detailButton()}) {
            EXPECT_FALSE(button->isEnabled());
            EXPECT_EQ(button->faceOpacity(), 0.45);
            EXPECT_EQ(button->fillColor(), QColor(104, 104, 104));
        }
        QTest::mouseClick(row.cropButton(), Qt::LeftButton);
        EXPECT_FALSE(unopened.activeTool());
    }

    QUndoStack undo;
    auto model = fixture.openModel(record, &undo);
    // The buttons wait for the first preview, so the enabled checks make sense only after it has
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->displayImage().isNull(); }, 30000));
    EditorToolButtonRow row(*model);
    EXPECT_TRUE(row.cropButton()->isEnabled());
    EXPECT_EQ(row.cropButton()->faceOpacity(), 1.0);

    row.cropButton()->click();
    EXPECT_EQ(model->activeTool(), EditorTool::crop);
    EXPECT_TRUE(row.cropButton()->isSelected());
    // Leaving crop for heal must raise the render generation, while going from heal to detail must
    // leave it as it is. The number is read again between the two so that each switch is judged
    // alone.
    int64_t generation = model->renderGeneration();
    row.healButton()->click();
    EXPECT_EQ(model->activeTool(), EditorTool::heal);
    EXPECT_GT(model->renderGeneration(), generation);
    generation = model->renderGeneration();
    row.detailButton()->click();
    EXPECT_EQ(model->activeTool(), EditorTool::detail);
    EXPECT_EQ(model->renderGeneration(), generation);
    // Clicking the button of the tool that is already active closes it.
    row.detailButton()->click();
    EXPECT_FALSE(model->activeTool());
}

TEST(EditorToolButtonRow, WithoutAMaskTheMaskingButtonOpensTheAddMaskMenuUnlessTheChooserIsOpen)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->displayImage().isNull(); }, 30000));
    EditorToolButtonRow row(*model);
    EditorToolSquareButton* masking = row.maskingButton();
    EXPECT_TRUE(masking->isEnabled());
    EXPECT_EQ(masking->toolTip(), "Add a mask (M) — adjust part of the picture instead of all of it");

    // While the people chooser is open no first mask can be added.
    model->masks().addMaskLayer(editing::MaskKind::person);
    ASSERT_TRUE(model->semanticInstances().session());
    EXPECT_FALSE(row.canAddMask());
    EXPECT_FALSE(masking->isEnabled());
    model->semanticInstances().cancelSession();
    EXPECT_TRUE(masking->isEnabled());
    // Clears the active tool so that the check after the click below shows that the menu alone was
    // opened.
    model->setActiveTool(std::nullopt);

    // A click opens the kinds rather than the workspace; a chosen kind adds the first mask.
    masking->click();
    EXPECT_TRUE(row.addMaskMenu()->isVisible());
    EXPECT_FALSE(model->activeTool());
    EXPECT_EQ(row.addMaskMenu()->actions().size(), 15);  // fourteen kinds and the divider
    row.addMaskMenu()->findChild<QAction*>(QStringLiteral("maskKind-sky"))->trigger();
    // Triggering an action from code does not close its menu as a real click would, so it is
    // hidden by hand; otherwise the last check of this test would find it still open.
    row.addMaskMenu()->hide();
    ASSERT_EQ(model->recipe().maskLayers.size(), 1u);
    EXPECT_EQ(model->recipe().maskLayers[0].name, "Sky");
    // The stack's index is the position of the next command, so the latest one done sits at index
    // minus one.
    EXPECT_EQ(undo.text(undo.index() - 1), "Add Sky Mask");
    EXPECT_EQ(model->activeTool(), EditorTool::mask);
    EXPECT_EQ(masking->toolTip(), "Open the masking workspace (M) — adjust part of the picture instead of all of it");

    // With a mask the button opens and closes the workspace, chooser or not.
    model->masks().addMaskLayer(editing::MaskKind::person);
    ASSERT_TRUE(model->semanticInstances().session());
    EXPECT_TRUE(masking->isEnabled());
    model->semanticInstances().cancelSession();
    model->setActiveTool(std::nullopt);
    masking->click();
    EXPECT_EQ(model->activeTool(), EditorTool::mask);
    EXPECT_FALSE(row.addMaskMenu()->isVisible());
}

TEST(EditorToolButtonRow, OnlyTheRoundedFaceTakesPressesAndHover)
{
    ApplicationFirst app;
    EditorToolSquareButton button(QStringLiteral("✚"), false);
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    const QColor idle(184, 184, 184);
    const QColor hovered(208, 208, 208);
    // Builds the event class that belongs to each type: entering a widget needs a QEnterEvent, the
    // hover types a QHoverEvent. The old position of (-1, -1) lies outside the button.
    const auto hover = [&](QEvent::Type type, QPointF at) {
        if (type == QEvent::Enter) {
            QEnterEvent enter(at, at, button.mapToGlobal(at));
            QApplication::sendEvent(&button, &enter);
            return;
        }
        QHoverEvent event(type, at, button.mapToGlobal(at), QPointF(-1, -1));
        QApplication::sendEvent(&button, &event);
    };

    // The 51-point square's corners lie outside the radius-7 face.
    const QPoint corner(1, 1);
    // Just outside the curve: the corner arc has its centre at (7, 7), and the distance from there
    // to (2, 2) is about 7.07, more than the radius of 7. The point (49, 49) mirrors it around
    // (44, 44).
    const QPoint nearCorner(2, 2);
    const QPoint farCorner(49, 49);
    const QPoint edge(25, 1);
    for (QPoint outside : {corner, nearCorner, farCorner}) {
        QTest::mouseClick(&button, Qt::LeftButton, {}, outside);
        EXPECT_EQ(clicks, 0) << outside.x();
    }
    QTest::mouseClick(&button, Qt::LeftButton, {}, edge);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(clicks, 2);

    hover(QEvent::Enter, corner);
    // The pointer is now inside the widget's square but not on its face, so the button must not
    // light up. Hovering is decided again at each later move, so it can begin and end without
    // leaving the widget.
    hover(QEvent::HoverEnter, corner);
    EXPECT_FALSE(button.isHovering());
    EXPECT_EQ(button.fillColor(), idle);
    hover(QEvent::HoverMove, QPointF(25, 25));
    EXPECT_TRUE(button.isHovering());
    EXPECT_EQ(button.fillColor(), hovered);
    hover(QEvent::HoverMove, nearCorner);
    EXPECT_FALSE(button.isHovering());
    hover(QEvent::HoverMove, edge);
    EXPECT_TRUE(button.isHovering());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovering());
}

TEST(EditorToolButtonRow, DetailStandsOnlyOnceTheDenoiseModelIsPreparingOrReady)
{
    EditorFixture fixture;
    // Declared before the model and the row so that it outlives them, since the services carry a
    // bare pointer to it.
    EditorMLRuntimes runtimes(std::filesystem::temp_directory_path() / "ovelmere-tool-row-no-models");
    fixture.services.mlRuntimes = &runtimes;
    FloatingImageEditorModel model(fixture.photo("a.jpg", 120, 80), fixture.services);
    EditorToolButtonRow row(model);
    ASSERT_EQ(runtimes.denoiseState(), EditorMLRuntimes::ModelState::unavailable);
    EXPECT_TRUE(row.detailButton()->isHidden());
    EXPECT_FALSE(row.cropButton()->isHidden());
    // Starts the load with the row already built, so the button has to appear through the row's
    // own response to the state change.
    runtimes.loadIfNeeded();
    EXPECT_NE(runtimes.denoiseState(), EditorMLRuntimes::ModelState::unavailable);
    EXPECT_FALSE(row.detailButton()->isHidden());
}

namespace {

void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button)
{
    // Qt keeps two things apart: the button that caused the event and the buttons held after it. A
    // press has both, a move has a held button but no cause, and a release has a cause but nothing
    // held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A press, one move and the release there, as the window system delivers them.
void drag(QWidget* widget, QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton)
{
    // There is a single move, straight to the end point, so a drag has to be recognised by its
    // distance and not by the number of moves.
    sendMouse(widget, QEvent::MouseButtonPress, from, button);
    sendMouse(widget, QEvent::MouseMove, to, button);
    sendMouse(widget, QEvent::MouseButtonRelease, to, button);
}

struct SamplingFixture : ApplicationFirst {
    std::vector<QPointF> points;
    std::vector<QRectF> regions;
    std::vector<std::tuple<QUuid, QPointF, QPointF>> moves;
    // Starts with empty callbacks, because the real ones capture this and are set in the
    // constructor body. Declared after the vectors, it is also destroyed before the storage its
    // callbacks write to.
    EditorWhiteBalanceOverlay overlay{{}};

    SamplingFixture(bool takesRegions, std::vector<EditorRangeRegionMarker> ranges = {})
    {
        EditorWhiteBalanceOverlay::Callbacks callbacks;
        callbacks.onPick = [this](QPointF p) { points.push_back(p); };
        // Leaving this callback unset is how a test asks for point picks only.
        if (takesRegions)
            callbacks.onPickRegion = [this](QRectF r) { regions.push_back(r); };
        if (!ranges.empty()) {
            // Captures its own copy of the list, because the constructor's argument is gone by the
            // time the overlay asks for the markers. Moves are recorded but not applied, so the
            // regions stay where they were for the next drag.
            callbacks.rangeRegionMarkers = [ranges] { return ranges; };
            callbacks.onMoveRegion = [this](QUuid id, QPointF from, QPointF to) { moves.emplace_back(id, from, to); };
        }
        overlay.setCallbacks(callbacks);
        // At 200 by 100, a position in points turns into a fraction by dividing x by 200 and y by
        // 100.
        overlay.resize(200, 100);
    }
};

}  // namespace

TEST(EditorWhiteBalanceOverlay, ADragOfSixPointsIsARegionAndAShorterOneAPointPickAtTheRelease)
{
    SamplingFixture six(true);
    drag(&six.overlay, {100, 50}, {106, 50});
    ASSERT_EQ(six.regions.size(), 1u);
    EXPECT_TRUE(six.points.empty());
    // Six points of 200 make a width of 0.03, and a level drag has no height. A region of zero
    // height is still reported as a region.
    EXPECT_EQ(six.regions[0], QRectF(0.5, 0.5, 0.03, 0));

    SamplingFixture short_(true);
    drag(&short_.overlay, {100, 50}, {105.9, 50});
    EXPECT_TRUE(short_.regions.empty());
    ASSERT_EQ(short_.points.size(), 1u);
    // The pick is taken where the button is let go, at 105.9, and not where it was pressed at 100.
    EXPECT_DOUBLE_EQ(short_.points[0].x(), 105.9 / 200);

    // Right to left and past the edge with the secondary button: a positive region, clamped.
    SamplingFixture backwards(true);
    drag(&backwards.overlay, {150, 80}, {-40, 10}, Qt::RightButton);
    ASSERT_EQ(backwards.regions.size(), 1u);
    // The end point (-40, 10) is clamped to x = 0. The region then runs from 0 to 150 across and
    // from 10 to 80 down, which gives 0.75 by 0.7 with its corner at (0, 0.1).
    EXPECT_EQ(backwards.regions[0], QRectF(0, 0.1, 0.75, 0.7));

    // Without region picks any drag is one point pick at the release.
    SamplingFixture pointsOnly(false);
    drag(&pointsOnly.overlay, {20, 20}, {120, 70});
    ASSERT_EQ(pointsOnly.points.size(), 1u);
    EXPECT_EQ(pointsOnly.points[0], QPointF(0.6, 0.7));
}

TEST(EditorWhiteBalanceOverlay, TheSampleSquareAndThePointGlyphSitOnADarkShadow)
{
    ovelmere::testing::ensureApplication();
    // Drawn over white, the pixel just outside each outline is darkened by the shadow only.
    const auto rendered = [](EditorWhiteBalanceOverlay::Callbacks callbacks) {
        EditorWhiteBalanceOverlay overlay{std::move(callbacks)};
        overlay.resize(200, 100);
        QImage image(200, 100, QImage::Format_ARGB32);
        // A white ground makes untouched pixels read exactly 255, so anything lower was drawn by
        // the overlay.
        image.fill(Qt::white);
        overlay.render(&image);
        return image;
    };
    EditorWhiteBalanceOverlay::Callbacks square;
    square.markerDisplayPoint = [] { return std::optional(QPointF(0.5, 0.5)); };
    const QImage marked = rendered(square);
    EXPECT_LT(qGray(marked.pixel(84, 50)), 200);   // the blue outline covers x 85 to 87
    // A few points further out the picture is untouched, so the shadow stays close to the outline.
    EXPECT_EQ(qGray(marked.pixel(80, 50)), 255);

    EditorWhiteBalanceOverlay::Callbacks range;
    range.rangePointMarkers = [] { return std::vector<EditorRangePointMarker>{{QUuid::createUuid(), QPointF(0.5, 0.5)}}; };
    const QImage point = rendered(range);
    EXPECT_LT(qGray(point.pixel(91, 50)), 200);    // the circle's outline covers x 92 to 94
    EXPECT_LT(qGray(point.pixel(101, 47)), 230);   // beside the one-point vertical bar
    EXPECT_EQ(qGray(point.pixel(80, 50)), 255);
}

TEST(EditorWhiteBalanceOverlay, ADragInsideARangeRegionMovesTheLastListedOneUpToTheBorder)
{
    const QUuid below = QUuid::createUuid();
    const QUuid above = QUuid::createUuid();
    // In points the first region covers x 20 to 100 and y 10 to 50, the second x 40 to 80 and y 20
    // to 40. The press at (60, 30) is inside both, and the one listed last must win.
    SamplingFixture fixture(true, {{below, QRectF(0.1, 0.1, 0.4, 0.4)}, {above, QRectF(0.2, 0.2, 0.2, 0.2)}});
    drag(&fixture.overlay, {60, 30}, {-100, 30});  // far past the left edge
    ASSERT_EQ(fixture.moves.size(), 1u);
    const auto& [id, from, to] = fixture.moves[0];
    EXPECT_EQ(id, above);
    EXPECT_EQ(from, QPointF(0.3, 0.3));
    // The region's left side starts at 0.2, so it can move by at most 0.2 to the left. The
    // reported end is therefore 0.3 - 0.2 = 0.1, although the pointer itself went to -0.5.
    EXPECT_DOUBLE_EQ(to.x(), 0.1);  // the region stopped at x = 0
    EXPECT_TRUE(fixture.regions.empty());

    // Three points are below the drag distance, so even inside a range region the gesture counts
    // as a pick, and the number of moves stays at one.
    drag(&fixture.overlay, {60, 30}, {63, 30});  // within the threshold: a point pick
    EXPECT_EQ(fixture.moves.size(), 1u);
    EXPECT_EQ(fixture.points.size(), 1u);
}
