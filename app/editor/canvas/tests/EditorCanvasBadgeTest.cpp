#include <QLabel>
#include <QPushButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/browse/panes/SinglePhotoDownloadOverlay.h"
#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/common/EditorTextScale.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "platform/imageio/testing/LinearDngFixture.h"

using namespace ovelmere;
using ovelmere::testing::EditorFixture;

// The badge's text, and each coloured part of a RAW badge, is the semibold caption style at the
// editor's text scale, and follows a new scale.
TEST(EditorCanvasBadge, TheFormatBadgeIsASemiboldCaptionAtTheEditorsTextScale)
{
    EditorFixture fixture;
    // A camera RAW name over linear DNG content, which the RAW decoder reads.
    ASSERT_TRUE(ovelmere::testing::writeLinearDng(fixture.dir.path() / "photos" / "b.nef", 60, 40));
    struct Case { const char* name; int texts; };
    const Case cases[] = {{"a.jpg", 1}, {"b.nef", 4}};  // a RAW badge: itself, "RAW", "·" and the extension
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUndoStack undo;
        auto model = fixture.openModel(fixture.photo(c.name, 60, 40), &undo);
        QWidget editor;
        setEditorTextScale(&editor, 1.25);
        auto* canvas = new EditorCanvas(*model, 1, &editor);
        QPushButton* badge = canvas->formatBadge();
        QList<QWidget*> texts{badge};
        for (QLabel* part : badge->findChildren<QLabel*>(QStringLiteral("editorFormatBadgePart")))
            texts << part;
        ASSERT_EQ(texts.size(), c.texts);
        for (const double scale : {1.25, 1.55}) {
            SCOPED_TRACE(scale);
            setEditorTextScale(&editor, scale);
            for (QWidget* text : texts) {
                text->ensurePolished();
                EXPECT_EQ(text->font().pixelSize(), qRound(11 * scale));  // the caption style
                EXPECT_EQ(text->font().weight(), QFont::DemiBold);
            }
        }
    }
}

// The download pill over the canvas takes the editor's text scale and follows a new one.
TEST(EditorCanvasBadge, TheDownloadPillFollowsTheEditorsTextScale)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 60, 40), &undo);
    QWidget editor;
    setEditorTextScale(&editor, 1.25);
    new EditorCanvas(*model, 1, &editor);
    auto* pill = editor.findChild<SinglePhotoDownloadOverlay*>();
    ASSERT_NE(pill, nullptr);
    for (const double scale : {1.25, 1.55}) {
        SCOPED_TRACE(scale);
        setEditorTextScale(&editor, scale);
        EXPECT_DOUBLE_EQ(pill->cancelButton()->font().pointSizeF(), scaledFont(TextStyle::caption2, scale).pointSizeF());
    }
}
