#include "app/editor/masks/EditorSemanticChooserSheet.h"

#include <algorithm>

#include <QAbstractButton>
#include <QLayout>
#include <QProgressBar>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/InstanceSegmentation.h"
#include "EditingCore/ModelPasses/PersonRegionSegmentation.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/infrastructure/testing/PoolHold.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "platform/ml/testing/TinyOnnxModels.h"

namespace ovelmere {
namespace {

using editing::MaskKind;
using editing::PersonRegion;

constexpr int kWait = 30000;

// An editor over a black photo with one red figure, and a person model that finds a person
// where a pixel is red. The region models are missing: a preparation that runs to its end fails.
struct OnePerson {
    testing::TempDir models;
    testing::TempDir noModels;
    editing::SegmentationService people{models.path(), [](const editing::FloatImage&, std::string&) {
                                            return std::optional(std::vector<editing::StoredRect>{});
                                        }};
    editing::PersonRegionRuntimeStore regions{noModels.path()};
    testing::EditorFixture fixture;
    QUndoStack undo;
    std::unique_ptr<FloatingImageEditorModel> model;

    OnePerson()
    {
        std::vector<std::vector<float>> weights(8, {0, 0, 0});
        weights[0] = {2, 0, 0};
        testing::writeChannelMixModel(models.path() / "PersonInstanceSegmentation.onnx", "masks", editing::SegmentationService::kModelSide,
                                      weights, std::vector<float>(8, -1));
        fixture.services.instanceSegmentation = &people;
        fixture.services.personRegions = &regions;
        QImage photo(200, 120, QImage::Format_RGB32);
        photo.fill(Qt::black);
        for (int y = 20; y < 110; ++y)
            for (int x = 120; x < 180; ++x)
                photo.setPixel(x, y, qRgb(255, 0, 0));
        EXPECT_TRUE(photo.save(QString::fromStdString((fixture.dir.path() / "photos" / "one.jpg").string()), "JPEG", 95));
        model = fixture.openModel(fixture.photo("one.jpg"), &undo);
        model->setActiveTool(EditorTool::mask);
    }
    ~OnePerson()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !instances().analysisRunning() && !instances().personRegionPreparationRunning(); }, kWait));
        model->stopBackgroundWork();
        model->closeRecipePersistence();
        model.reset();
        editorWaitPool().waitForDone();
        fixture.labels.waitForIdle();
    }
    EditorSemanticInstanceController& instances() { return model->semanticInstances(); }
};

// The one child of that name once the panel a rebuild replaced is gone.
template <typename Widget>
Widget* only(QWidget& root, const char* name)
{
    const QString objectName = QString::fromLatin1(name);
    if (!QTest::qWaitFor([&] { return root.findChildren<Widget*>(objectName).size() == 1; }, kWait))
        return nullptr;
    return root.findChild<Widget*>(objectName);
}

// Both waits of a person session, finding people and preparing their regions, fill to nine
// tenths over 2.4 s and then say how long they have run; a rebuilt panel keeps the stage's clock.
TEST(EditorSemanticChooserSheet, EachStageStatusFillsAgainstItsEstimateAndThenSaysHowLongItHasRun)
{
    OnePerson p;
    struct Case {
        int elapsedMs;
        double fill;  // at least, and under fill + 0.03 (the moments between the start and the reading)
        const char* suffix;
    };
    const Case cases[] = {
        {0, 0, ""},
        {1200, 0.45, ""},
        {2400, 0.9, " Still working (0:02)"},
        {65000, 0.9, " Still working (1:05)"},
    };
    const auto checkStage = [&](const QString& label) {
        for (const Case& c : cases) {
            SCOPED_TRACE(label.toStdString() + " after " + std::to_string(c.elapsedMs) + " ms");
            EditorSemanticChooserSheet sheet(p.instances(), nullptr,
                                             [&] { return QDateTime::currentDateTimeUtc().addMSecs(-c.elapsedMs); });
            auto* status = sheet.findChild<EstimatedProgressStatus*>(QStringLiteral("editorSemanticChooserStatus"));
            ASSERT_TRUE(status);
            EXPECT_EQ(status->labelText(), label + QString::fromUtf8(c.suffix));
            EXPECT_GE(status->value(), c.fill - 0.001);
            EXPECT_LT(status->value(), std::min(c.fill + 0.03, 0.9001));
            EXPECT_EQ(status->bar()->palette().color(QPalette::Highlight), estimatedProgressTint());
        }
    };

    // The analysis waits on the held pool.
    auto holding = std::make_unique<testing::PoolHold>(editorWaitPool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding->holdsEveryThread(); }, kWait));
    p.instances().beginSession(MaskKind::person, EditorSemanticMaskIntent::createLayer());
    ASSERT_TRUE(p.instances().analysisRunning());
    checkStage(QStringLiteral("Finding people…"));
    holding.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.instances().analysisRunning(); }, kWait));
    ASSERT_TRUE(p.instances().session() && p.instances().session()->analysis);
    ASSERT_EQ(p.instances().session()->analysis->instances.size(), 1u);

    holding = std::make_unique<testing::PoolHold>(editorWaitPool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding->holdsEveryThread(); }, kWait));
    p.instances().togglePerson(0);
    p.instances().continueToRegions();
    ASSERT_TRUE(p.instances().personRegionPreparationRunning());
    checkStage(QStringLiteral("Preparing regions…"));

    // A choice made meanwhile rebuilds the panel; the status goes on from the same start, though
    // the clock moves a second at every reading.
    QDateTime clock = QDateTime::currentDateTimeUtc();
    EditorSemanticChooserSheet sheet(p.instances(), nullptr, [&] { return clock = clock.addSecs(1); });
    auto* status = only<EstimatedProgressStatus>(sheet, "editorSemanticChooserStatus");
    ASSERT_TRUE(status);
    const QDateTime started = status->startedAt();
    p.instances().toggleRegion(PersonRegion::hair);
    const auto hair = [&] { return only<QAbstractButton>(sheet, "editorPersonRegion-hair"); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return hair() && hair()->isChecked(); }, kWait));
    status = only<EstimatedProgressStatus>(sheet, "editorSemanticChooserStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->startedAt(), started);
    // Back to the people and on to the regions again: the preparation begun again starts again.
    p.instances().returnToPeople();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.findChild<QAbstractButton*>(QStringLiteral("editorPersonRegion-hair")); }, kWait));
    p.instances().continueToRegions();
    ASSERT_TRUE(p.instances().personRegionPreparationRunning());
    status = only<EstimatedProgressStatus>(sheet, "editorSemanticChooserStatus");
    ASSERT_TRUE(status);
    EXPECT_GT(status->startedAt(), started);
    holding.reset();
    p.instances().cancelSession();
}

// The region step stands in a stack of its own, 6 points apart times the text scale, inside the
// panel's wider column.
TEST(EditorSemanticChooserSheet, TheRegionStepStacksItsRowsStatusAndButtonsCloserThanThePanel)
{
    OnePerson p;
    p.instances().beginSession(MaskKind::person, EditorSemanticMaskIntent::createLayer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.instances().analysisRunning(); }, kWait));
    ASSERT_TRUE(p.instances().session() && p.instances().session()->analysis);
    testing::PoolHold hold(editorWaitPool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.holdsEveryThread(); }, kWait));
    p.instances().togglePerson(0);
    p.instances().continueToRegions();
    ASSERT_TRUE(p.instances().personRegionPreparationRunning());

    EditorSemanticChooserSheet sheet(p.instances());
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        sheet.setTextScale(scale);
        QWidget* step = only<QWidget>(sheet, "editorSemanticRegionStep");
        ASSERT_TRUE(step);
        EXPECT_EQ(step->layout()->spacing(), int(6 * scale));
        EXPECT_EQ(step->parentWidget()->layout()->spacing(), int(8 * scale));
        for (const char* part : {"editorPersonRegion-entirePerson", "editorPersonRegion-clothes", "editorSemanticChooserStatus"})
            EXPECT_EQ(sheet.findChild<QWidget*>(QString::fromLatin1(part))->parentWidget(), step) << part;
        EXPECT_TRUE(step->isAncestorOf(sheet.findChild<QWidget*>(QStringLiteral("editorRegionsBack"))));
    }
    hold.release();
    p.instances().cancelSession();
}

}  // namespace
}  // namespace ovelmere
