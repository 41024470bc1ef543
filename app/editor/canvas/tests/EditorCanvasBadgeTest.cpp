#include <cmath>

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

// The "Refining" badge is caption 2 at the editor's text scale, and it and the format badge are
// capsules at every text size: down their left edges only the rows about the middle are filled,
// where corners of a fixed radius would leave a straight side at the larger sizes.
TEST(EditorCanvasBadge, TheRefiningAndFormatBadgesAreCapsulesAtTheEditorsTextScale)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 60, 40), &undo);
    QWidget editor;
    setEditorTextScale(&editor, 1.1);
    auto* canvas = new EditorCanvas(*model, 0, &editor);
    auto* badge = canvas->findChild<QLabel*>(QStringLiteral("editorRefiningBadge"));
    ASSERT_NE(badge, nullptr);
    for (const int64_t textSize : {0, 2, 3}) {
        SCOPED_TRACE(textSize);
        const double scale = textScaleForPreference(textSize);
        setEditorTextScale(&editor, scale);  // as the content view tells a new text size
        canvas->setTextSizePreference(textSize);
        EXPECT_EQ(badge->font().pixelSize(), qRound(10 * scale));
        for (QWidget* capsule : {static_cast<QWidget*>(badge), static_cast<QWidget*>(canvas->formatBadge())}) {
            SCOPED_TRACE(capsule->objectName().toStdString());
            QImage shot(capsule->size(), QImage::Format_ARGB32_Premultiplied);
            shot.fill(Qt::transparent);
            capsule->render(&shot, QPoint(), QRegion(), {});  // its own paint, as over the canvas
            int filledOnTheEdge = 0;
            for (int y = 0; y < shot.height(); ++y)
                filledOnTheEdge += qAlpha(shot.pixel(0, y)) >= 64;
            EXPECT_GT(filledOnTheEdge, 0);
            // A half-height radius touches the left column over about 2·√(h/2) rows, whatever the
            // font makes h; a smaller radius leaves a straight run there as well.
            EXPECT_LE(filledOnTheEdge, static_cast<int>(std::ceil(2 * std::sqrt(shot.height() / 2.0))) + 1);
        }
    }
}
