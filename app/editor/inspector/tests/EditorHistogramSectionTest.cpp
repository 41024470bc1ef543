// The histogram section's header and toggle at the editor's text scale.
#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QUndoStack>

#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/common/EditorTextScale.h"
#include "app/editor/inspector/EditorHistogramSection.h"
#include "app/editor/tests/EditorTestFixture.h"

using namespace ovelmere;
using ovelmere::testing::EditorFixture;

TEST(EditorHistogramSection, TheTitleIsASemiboldCalloutThatFollowsTheTextScaleAndTheToggleTintsUnderThePointer)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    QWidget editor;
    setEditorTextScale(&editor, 1.5);
    auto* section = new EditorHistogramSection(*model, fixture.preferences, &editor);
    for (const double scale : {1.5, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        setEditorTextScale(&editor, scale);
        EXPECT_EQ(section->title()->font().pixelSize(), qRound(12 * scale));
        EXPECT_EQ(section->title()->font().weight(), QFont::DemiBold);
        EXPECT_EQ(section->toggle()->font().pixelSize(), qRound(10 * scale));
    }

    EXPECT_FALSE(editorHoverTintShown(section->toggle()));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(section->toggle(), &enter);
    EXPECT_TRUE(editorHoverTintShown(section->toggle()));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(section->toggle(), &leave);
    EXPECT_FALSE(editorHoverTintShown(section->toggle()));
}
