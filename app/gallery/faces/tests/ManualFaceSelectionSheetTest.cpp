/*
 * Checks the sheet's geometry first through static functions on plain rectangles, then the
 * behaviour of a whole sheet built by a fixture. In the geometry half a drag becomes a selection
 * in widget coordinates, and that selection becomes a box in fractions of the picture. The fixture
 * half drives a sheet through drags, name edits and a busy flag, and reads the result mainly from
 * canSearch(), which depends on all three.
 */
#include "app/gallery/faces/ManualFaceSelectionSheet.h"

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/faces/FaceSheetControls.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"

using namespace ovelmere;

namespace {

using Sheet = ManualFaceSelectionSheet;

// The tolerance is needed because expected values such as 80.0 / 560 have no exact binary form.
// The label says which case failed, since several cases share one loop.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

TEST(ManualFaceBoxGeometry, FitsThePictureIntoTheAreaCentred)
{
    // The smaller of the two ratios sets the scale: min(800/400, 420/300) = 1.4 gives 560 by 420,
    // and the spare 240 of width is split into 120 on each side.
    expectRect(Sheet::fittedImageRect({800, 420}, {400, 300}), {120, 0, 560, 420}, "wide area");
    expectRect(Sheet::fittedImageRect({400, 800}, {400, 200}), {0, 300, 400, 200}, "tall area");
    EXPECT_TRUE(Sheet::fittedImageRect({800, 420}, {0, 300}).isNull()) << "a picture without pixels";
    EXPECT_TRUE(Sheet::fittedImageRect({0, 420}, {400, 300}).isNull()) << "an area without size";
}

TEST(ManualFaceBoxGeometry, SelectionsAreClampedToThePictureAndBoxesCountFromTheLowerLeft)
{
    const QRectF fitted(120, 0, 560, 420);
    struct Case {
        const char* what;
        // Both points are in the same coordinates as the fitted rectangle, y downwards, while the
        // box has y upwards from the picture's lower edge. The upper-left quarter therefore starts
        // at y = 1 - 210/420 = 0.5.
        QPointF start, current;
        QRectF selection;
        std::optional<QRectF> box;
    };
    const std::vector<Case> cases = {
        {"the whole picture", {120, 0}, {680, 420}, {120, 0, 560, 420}, QRectF(0, 0, 1, 1)},
        {"the upper-left quarter", {120, 0}, {400, 210}, {120, 0, 280, 210}, QRectF(0, 0.5, 0.5, 0.5)},
        {"dragged backwards", {400, 210}, {120, 0}, {120, 0, 280, 210}, QRectF(0, 0.5, 0.5, 0.5)},
        {"from a letterbox band to beyond the picture", {10, -50}, {900, 500}, {120, 0, 560, 420}, QRectF(0, 0, 1, 1)},
        {"exactly 12 by 12", {200, 100}, {212, 112}, {200, 100, 12, 12}, QRectF(80.0 / 560, 1 - 100.0 / 420 - 12.0 / 420, 12.0 / 560, 12.0 / 420)},
        {"11.9 wide", {200, 100}, {211.9, 130}, {200, 100, 11.9, 30}, std::nullopt},
        {"a click", {300, 300}, {300, 300}, {300, 300, 0, 0}, std::nullopt},
        {"a click in the band", {50, 300}, {50, 300}, {120, 300, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        const QRectF selection = Sheet::selectionRectFor(c.start, c.current, fitted);
        expectRect(selection, c.selection, c.what);
        const std::optional<QRectF> box = Sheet::normalizedFaceBox(selection, fitted);
        ASSERT_EQ(box.has_value(), c.box.has_value()) << c.what;
        if (box)
            expectRect(*box, *c.box, c.what);
    }
    EXPECT_FALSE(Sheet::normalizedFaceBox({0, 0, 50, 50}, {})) << "no picture, no box";
}

TEST(ManualFaceBoxGeometry, BreadthHelpNamesTheThresholdWithTwoDecimals)
{
    // The number is taken from faceSearchThreshold, so a retuned threshold keeps this passing and
    // only a change of wording or precision breaks it.
    EXPECT_EQ(faceSearchThresholdHelp(FaceRecognitionSearchBreadth::medium),
              QStringLiteral("Cosine threshold ") + QString::asprintf("%.2f", faceSearchThreshold(FaceRecognitionSearchBreadth::medium)));
}

class ManualFaceSelectionSheetFixture : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the view is built from m_preferences.
        GalleryCatalogueFixture::SetUp();
        m_view = std::make_unique<PhotosView>(*m_preferences);
        m_view->installCommands(m_lease, m_editorSaves);
    }

    std::unique_ptr<Sheet> sheet(double scale = 1.0)
    {
        ManualFaceSelectionRequest request;
        request.record.fileName = "Harbour at dusk.jpg";
        request.sourceImage = QImage(400, 300, QImage::Format_RGB32);
        request.sourceImage.fill(Qt::darkGray);
        // The callback reads m_busy each time it is called, so a test can start or end a backup
        // while the sheet is open. It captures the fixture, which outlives the sheets held in test
        // bodies.
        return std::make_unique<Sheet>(m_view->actions().faces(), request,
                                       Sheet::Options{.textScale = scale, .backupOrRestoreBusy = [this] { return m_busy; }});
    }

    CatalogueCurationLease m_lease;
    EditorSaveDestinationCoordinator m_editorSaves;
    // Declared after the lease and the save coordinator so that it is destroyed before them, as it
    // was handed both in SetUp.
    std::unique_ptr<PhotosView> m_view;
    bool m_busy = false;
};

TEST_F(ManualFaceSelectionSheetFixture, OpensOnAllPhotosAndMediumWithSearchDisabledAndScalesWithTheText)
{
    auto opened = sheet(1.25);
    EXPECT_FALSE(opened->canSearch());
    EXPECT_EQ(opened->width(), 1125);
    // At 1.25 the picture area is 1075 by 525, so the height limits the scale to 525/300 = 1.75
    // and the picture is 700 by 525, starting at x = 187.5.
    expectRect(opened->fittedRect(), Sheet::fittedImageRect({1075, 525}, {400, 300}), "fitted at 1.25");
    const auto checked = [&](const QString& name) {
        for (QAbstractButton* button : opened->findChildren<QAbstractButton*>())
            if (button->accessibleName() == name)
                return button->isChecked();
        // A missing button fails the test here, as the false returned below would otherwise
        // satisfy the check on Current View.
        ADD_FAILURE() << name.toStdString() << " not found";
        return false;
    };
    EXPECT_TRUE(checked(QStringLiteral("Scope: All Photos")));
    EXPECT_FALSE(checked(QStringLiteral("Scope: Current View")));
    EXPECT_TRUE(checked(QStringLiteral("Results: Medium")));
    for (QWidget* widget : opened->findChildren<QWidget*>()) {
        // The sheet is never shown in this test, so isVisible() would be false throughout;
        // isHidden() leaves out only widgets that were hidden explicitly.
        if (widget->focusPolicy() != Qt::NoFocus && !widget->isHidden()) {
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
        }
    }
}

TEST_F(ManualFaceSelectionSheetFixture, ANamedSearchWaitsForABackupAndAnUnnamedOneDoesNot)
{
    auto opened = sheet();
    const QRectF fitted = opened->fittedRect();
    opened->dragTo(fitted.topLeft(), fitted.center());
    opened->endDrag();
    EXPECT_TRUE(opened->canSearch());
    opened->dragTo(fitted.center(), fitted.center());
    EXPECT_FALSE(opened->canSearch()) << "a click clears the earlier box";
    opened->endDrag();
    // A box is needed again for the checks below. No endDrag() follows, so a drag still in
    // progress must already count for canSearch().
    opened->dragTo(fitted.topLeft(), fitted.center());

    opened->nameField()->setText(QStringLiteral("Ingrid"));
    m_busy = true;
    // The wait runs the event loop until the sheet notices the flag by itself, and returns as soon
    // as it does; the minute is only an upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened->nameField()->isEnabled(); }, 60000));
    EXPECT_FALSE(opened->canSearch()) << "a name typed before the backup began";
    opened->nameField()->setText(QStringLiteral("   "));
    EXPECT_TRUE(opened->canSearch()) << "only spaces is no name";
    m_busy = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened->nameField()->isEnabled(); }, 60000));
}

// Neither button answers Return: a name typed and entered starts nothing, cancels nothing and
// presses no segment.
TEST_F(ManualFaceSelectionSheetFixture, ReturnInTheNameFieldPressesNoButton)
{
    auto opened = sheet();
    opened->show();
    const QRectF fitted = opened->fittedRect();
    opened->dragTo(fitted.topLeft(), fitted.center());
    opened->endDrag();
    // Without an enabled search, Return could do nothing for the wrong reason and the test would
    // prove nothing.
    ASSERT_TRUE(opened->canSearch());
    opened->nameField()->setFocus();
    QTest::keyClicks(opened->nameField(), QStringLiteral("Ingrid"));
    QTest::keyClick(opened->nameField(), Qt::Key_Return);
    // Qt reports the keypad's Enter as a separate key from Return, so both are tried.
    QTest::keyClick(opened->nameField(), Qt::Key_Enter);
    EXPECT_TRUE(opened->isVisible()) << "neither Search nor Cancel was pressed";
    for (QAbstractButton* button : opened->findChildren<QAbstractButton*>()) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        // The checkable buttons are the segments, which must still show the choices the sheet
        // opened with.
        if (button->isCheckable()) {
            EXPECT_EQ(button->isChecked(), button->accessibleName() == QStringLiteral("Scope: All Photos") ||
                                               button->accessibleName() == QStringLiteral("Results: Medium"));
        }
    }
    EXPECT_EQ(opened->nameField()->text(), QStringLiteral("Ingrid"));
}

}  // namespace
