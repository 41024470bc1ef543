#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/tests/EditorTestFixture.h"

using namespace ovelmere;
using ovelmere::testing::EditorFixture;

TEST(EditorCanvasRepaint, ARecipeChangeRepaintsOnlyWhatItChangesOnTheCanvas)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->displayImage().isNull() && !model->isSettling(); }, 30000));
    EditorCanvas canvas(*model, 0);
    canvas.resize(400, 300);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    QSignalSpy paints(&canvas, &EditorCanvas::framePainted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints.count() > 0; }, 5000));
    QTest::qWait(100);  // the paints the showing asked for

    // A tone change is drawn by its new preview: no paint of the old one before it arrives.
    paints.clear();
    int paintsBeforeImage = -1;
    const QMetaObject::Connection arrival = QObject::connect(model.get(), &FloatingImageEditorModel::displayImageChanged, [&] {
        if (paintsBeforeImage < 0)
            paintsBeforeImage = int(paints.count());
    });
    editing::NegativeConversionRecipe brighter = model->recipe();
    brighter.exposure += 0.5;
    model->setRecipe(brighter, QStringLiteral("Exposure"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return paintsBeforeImage >= 0 && paints.count() > paintsBeforeImage; }, 30000));
    EXPECT_EQ(paintsBeforeImage, 0);
    QObject::disconnect(arrival);

    // While cropping, a straighten change renders nothing new; the canvas itself draws the turn.
    model->toggleCropTool();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isSettling(); }, 30000));
    QTest::qWait(50);
    paints.clear();
    editing::NegativeConversionRecipe turned = model->recipe();
    turned.straightenDegrees = 4;
    model->setRecipe(turned, QStringLiteral("Straighten"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count() > 0; }, 5000));
}
