// The band under the inspector: the coordinator's operation with its percentage, completion
// icon and failure wording, the denoise model's preparation outside the detail tool, and one
// height whatever it shows.
#include <cmath>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTest>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/inspector/EditorInlineToolSurfaces.h"
#include "app/editor/inspector/EditorStatusStrip.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "platform/ml/testing/TinyOnnxModels.h"

using namespace ovelmere;

namespace {

// A denoise model that stays in preparation for the whole test.
struct PreparingDenoise {
    ovelmere::testing::TempDir models;
    EditorMLRuntimes runtimes{(ovelmere::testing::writeImageTileModel(models / "SCUNet.onnx", 512, 0.0f), models.path())};
    PreparingDenoise() { runtimes.setDenoiseReadyDelay(std::chrono::minutes(10)); }
};

}  // namespace
using ovelmere::testing::EditorFixture;

TEST(EditorStatusStrip, PercentagesRoundHalvesAwayFromZero)
{
    const std::pair<double, const char*> cases[] = {{0.125, "13%"}, {0.004, "0%"}, {1, "100%"}, {0.5, "50%"}, {1.7, "100%"}};
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(EditorStatusStrip::percentText(fraction), QString::fromUtf8(text)) << fraction;
}

TEST(EditorStatusStrip, ShowsTheOperationThenItsOutcomeAndKeepsOneHeight)
{
    EditorFixture fixture;
    ovelmere::testing::TempDir models;
    EditorMLRuntimes runtimes(models.path());
    fixture.services.mlRuntimes = &runtimes;
    auto model = fixture.openModel(fixture.photo("a.jpg"));
    EditorStatusStrip strip(*model);
    strip.resize(320, strip.sizeHint().height());
    strip.show();
    const int height = strip.sizeHint().height();

    EditorProgressCoordinator& progress = model->editorProgress();
    const auto running = progress.begin(EditorProgressKind::sharpen, EditorProgressMode::reported, QStringLiteral("Sharpening…"),
                                        QStringLiteral("Sharpened."), std::chrono::seconds(5));
    progress.update(running, std::nullopt, 0.125);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (strip.percentage()->text()) == (QStringLiteral("13%")); }, 60000));
    EXPECT_EQ(strip.percentage()->text(), QStringLiteral("13%"));
    EXPECT_EQ(strip.message()->text(), "Sharpening…");
    EXPECT_TRUE(strip.icon()->isHidden()) << "no icon while running";
    // The row is one element to a screen reader: named by its message, valued in words and as
    // a number out of 100.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(strip.progressRow());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), "Sharpening…");
    EXPECT_EQ(row->text(QAccessible::Value), "13 percent");
    ASSERT_NE(row->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(row->valueInterface()->currentValue().toDouble(), 13);
    EXPECT_DOUBLE_EQ(row->valueInterface()->maximumValue().toDouble(), 100);
    EXPECT_EQ(row->childCount(), 0);
    // The fill stays inside the track's rounded outline: its corner is not painted, its inside is.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return strip.bar()->value() == 125; }, 10000));
    const QImage bar = strip.bar()->grab().toImage();
    const QColor green(51, 240, 97);
    EXPECT_NE(bar.pixelColor(1, 1), green);
    EXPECT_EQ(bar.pixelColor(4, bar.height() / 2), green);
    // Its trailing edge is square, not rounded: the column just inside its end is filled from the
    // track's top to its bottom.
    const int fillEnd = int(std::floor((bar.width() - 1) * 0.125));
    for (int y = 1; y <= bar.height() - 2; ++y)
        EXPECT_EQ(bar.pixelColor(fillEnd - 1, y), green) << "row " << y;
    // Right to left, it fills from the right.
    strip.bar()->setLayoutDirection(Qt::RightToLeft);
    const QImage mirrored = strip.bar()->grab().toImage();
    EXPECT_EQ(mirrored.pixelColor(mirrored.width() - 5, mirrored.height() / 2), green);
    EXPECT_NE(mirrored.pixelColor(4, mirrored.height() / 2), green);
    strip.bar()->setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(strip.sizeHint().height(), height);

    progress.finish(running, std::nullopt, EditorProgressOutcome::success);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (strip.message()->text()) == (QStringLiteral("Sharpened.")); }, 60000));
    EXPECT_EQ(strip.message()->text(), QStringLiteral("Sharpened."));
    EXPECT_FALSE(strip.icon()->isHidden());
    EXPECT_EQ(strip.icon()->text(), QStringLiteral("✔"));
    EXPECT_EQ(strip.percentage()->text(), "100%");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(strip.icon())->state().invisible)
        << "the shown icon is out of a screen reader's sight";

    const auto failing = progress.begin(EditorProgressKind::denoise, EditorProgressMode::reported, QStringLiteral("Denoising…"),
                                        QStringLiteral("Denoise failed."), std::chrono::seconds(5));
    progress.update(failing, std::nullopt, 0.3);
    progress.finish(failing, std::nullopt, EditorProgressOutcome::failure);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (strip.percentage()->text()) == (QStringLiteral("FAILED")); }, 60000));
    EXPECT_EQ(strip.percentage()->text(), QStringLiteral("FAILED"));
    EXPECT_TRUE(strip.percentage()->font().bold());
    EXPECT_EQ(strip.icon()->text(), QStringLiteral("✖"));
    // The bar eases out towards its new width over 0.16 s and then rests there.
    const auto* easing = strip.bar()->findChild<QPropertyAnimation*>();
    ASSERT_NE(easing, nullptr);
    EXPECT_EQ(easing->duration(), 160);
    EXPECT_EQ(easing->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip.bar()->value() == strip.bar()->maximum(); }, 10000))
        << "a failed bar is filled to the end";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(strip.progressRow())->text(QAccessible::Value), "Failed");
    EXPECT_EQ(strip.sizeHint().height(), height);

    // Once the completion has had its moment the band is empty, at the same height.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !progress.presentation(); }, 10000));
    EXPECT_FALSE(strip.isHidden());
    EXPECT_EQ(strip.sizeHint().height(), height);
}

TEST(EditorStatusStrip, TheDenoisePreparationShowsOutsideTheDetailToolUnlessAnOperationRuns)
{
    EditorFixture fixture;
    PreparingDenoise denoise;
    EditorMLRuntimes& runtimes = denoise.runtimes;
    fixture.services.mlRuntimes = &runtimes;
    auto model = fixture.openModel(fixture.photo("a.jpg"));
    EditorStatusStrip strip(*model);
    using State = EditorMLRuntimes::ModelState;
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return runtimes.denoisePreparationStartedAt().has_value(); },
                                             30000));
    ASSERT_EQ(runtimes.denoiseState(), State::preparing);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !model->editorProgress().presentation(); }, 10000));
    EXPECT_NE(strip.preparationView(), nullptr);
    // The band is as tall showing the preparation as an empty band of another editor.
    EditorFixture otherFixture;
    ovelmere::testing::TempDir noModels;
    EditorMLRuntimes noRuntimes(noModels.path());
    otherFixture.services.mlRuntimes = &noRuntimes;
    auto otherModel = otherFixture.openModel(otherFixture.photo("b.jpg"));
    EditorStatusStrip emptyStrip(*otherModel);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !otherModel->isLoading() && !otherModel->editorProgress().presentation(); }, 10000));
    EXPECT_EQ(strip.sizeHint().height(), emptyStrip.sizeHint().height());

    model->toggleDetailTool();  // the loupe shows the preparation itself
    EXPECT_EQ(strip.preparationView(), nullptr);
    model->toggleDetailTool();
    EXPECT_NE(strip.preparationView(), nullptr);

    const auto running = model->editorProgress().begin(EditorProgressKind::sharpen, EditorProgressMode::reported,
                                                       QStringLiteral("Sharpening…"), QStringLiteral("Sharpened."),
                                                       std::chrono::seconds(5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return (strip.message()->text()) == (QStringLiteral("Sharpening…")); }, 60000));
    EXPECT_EQ(strip.message()->text(), QStringLiteral("Sharpening…"));
    EXPECT_EQ(strip.preparationView(), nullptr) << "an operation wins over the preparation";
    model->editorProgress().end(running);
}

// The photo opening takes no row of the band: an operation or the denoise model's preparation
// shows while it opens, and with neither the band is empty.
TEST(EditorStatusStrip, WhileThePhotoOpensTheBandShowsWhatItWouldOtherwise)
{
    EditorFixture fixture;
    PreparingDenoise denoise;
    EditorMLRuntimes& runtimes = denoise.runtimes;
    fixture.services.mlRuntimes = &runtimes;
    FloatingImageEditorModel model(fixture.photo("a.jpg"), fixture.services);  // never loaded: opening throughout
    model.editorProgress().setPresentationDelay(std::chrono::milliseconds(0));
    EditorStatusStrip strip(model);
    strip.show();
    ASSERT_TRUE(model.isLoading());
    EXPECT_FALSE(strip.progressRow()->isVisible()) << "nothing to show: the band is empty";

    const auto running = model.editorProgress().begin(EditorProgressKind::sharpen, EditorProgressMode::reported,
                                                      QStringLiteral("Sharpening…"), QStringLiteral("Sharpened."),
                                                      std::chrono::seconds(5));
    model.editorProgress().update(running, std::nullopt, 0.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip.percentage()->text() == QStringLiteral("50%"); }, 10000));
    EXPECT_TRUE(strip.progressRow()->isVisible());
    EXPECT_EQ(strip.message()->text(), QStringLiteral("Sharpening…"));
    model.editorProgress().end(running);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !model.editorProgress().presentation(); }, 10000));

    runtimes.loadIfNeeded();  // the open flow starts the preparation first thing
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return runtimes.denoiseState() == EditorMLRuntimes::ModelState::preparing; },
                                             30000));
    ASSERT_TRUE(model.isLoading());
    EXPECT_NE(strip.preparationView(), nullptr);
    EXPECT_FALSE(strip.progressRow()->isVisible());
}

TEST(EditorStatusStrip, InsetsBarAndTypeFollowTheEditorsTextScale)
{
    EditorFixture fixture;
    ovelmere::testing::TempDir models;
    EditorMLRuntimes runtimes(models.path());
    fixture.services.mlRuntimes = &runtimes;
    auto model = fixture.openModel(fixture.photo("a.jpg"));
    QWidget normalEditor;
    setEditorTextScale(&normalEditor, 1);
    QWidget largeEditor;
    setEditorTextScale(&largeEditor, 2);
    auto* normal = new EditorStatusStrip(*model, &normalEditor);
    auto* large = new EditorStatusStrip(*model, &largeEditor);

    const auto insets = [](EditorStatusStrip* strip) {
        return strip->findChild<QStackedWidget*>()->parentWidget()->layout()->contentsMargins();
    };
    EXPECT_EQ(insets(normal), QMargins(14, 9, 14, 9));
    EXPECT_EQ(insets(large), QMargins(14, 18, 14, 18));
    EXPECT_EQ(normal->bar()->minimumHeight(), 13);
    EXPECT_EQ(large->bar()->maximumHeight(), 26);
    EXPECT_DOUBLE_EQ(large->bar()->property("cornerRadius").toDouble(), 8);
    EXPECT_EQ(large->message()->font().pixelSize(), editorFont(&largeEditor, TextStyle::caption).pixelSize());
    EXPECT_GT(large->message()->font().pixelSize(), normal->message()->font().pixelSize());
    EXPECT_GT(large->sizeHint().height(), normal->sizeHint().height());
}
