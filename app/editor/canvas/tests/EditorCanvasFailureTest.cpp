#include <algorithm>
#include <memory>
#include <optional>

#include <QFontMetricsF>
#include <QImage>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/common/EditorTextScale.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/tests/EditorTestFixture.h"

using namespace ovelmere;
using ovelmere::testing::EditorFixture;

namespace {

// The box round every pixel of the canvas's own paint (its child widgets left out) that is not
// the canvas grey.
struct Ink {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
};

Ink inkOfCanvas(EditorCanvas& canvas)
{
    QImage shot(canvas.size(), QImage::Format_RGB32);
    canvas.render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    Ink ink{shot.width(), shot.height(), -1, -1};
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != qRgb(64, 64, 64))
                ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x), std::max(ink.bottom, y)};
    return ink;
}

}  // namespace

// A failure message of many paragraphs is drawn whole under its title, wrapped within the failure
// width of the small text size, the two centred as one stack whatever the canvas's height.
TEST(EditorCanvasFailure, ALongMessageIsDrawnWholeAndCentredUnderItsTitle)
{
    EditorFixture fixture;
    auto model = std::make_unique<FloatingImageEditorModel>(fixture.photo("a.jpg", 60, 40), fixture.services);
    QString message = QStringLiteral("The original could not be read: the file ends before its last row of pixels, and no "
                                     "other copy of it was found in any of the folders this library watches.");
    const int paragraphs = 13;
    for (int i = 1; i < paragraphs; ++i)
        message += QStringLiteral("\nDetail %1: the photo could not be read.").arg(i);
    model->failLoad(message);
    QWidget editor;
    setEditorTextScale(&editor, textScaleForPreference(0));
    auto* canvas = new EditorCanvas(*model, 0, &editor);
    const double lineSpacing = QFontMetricsF(editorFont(canvas, TextStyle::caption)).lineSpacing();
    const int width = 800;
    const int failureWidth = 572;
    std::optional<int> firstSpan;
    for (const int height : {360, 640}) {
        SCOPED_TRACE(height);
        canvas->resize(width, height);
        const Ink ink = inkOfCanvas(*canvas);
        ASSERT_GE(ink.bottom, ink.top);
        const int span = ink.bottom - ink.top;
        EXPECT_GE(span, paragraphs * lineSpacing);  // a line at least for every paragraph
        EXPECT_NEAR(ink.top, height - 1 - ink.bottom, 6);
        EXPECT_GE(ink.left, (width - failureWidth) / 2 - 1);  // a glyph's edge may reach a pixel out
        EXPECT_LE(ink.right, (width + failureWidth) / 2 + 1);
        if (firstSpan) {
            EXPECT_NEAR(span, *firstSpan, 1);  // nothing cut where there is less room
        }
        firstSpan = span;
    }
}
