#include <algorithm>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/common/EditorTextScale.h"
#include "app/editor/inspector/EditorInspector.h"
#include "app/editor/inspector/EditorSection.h"
#include "app/editor/inspector/EditorToneCurveEditor.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"

using namespace ovelmere;
using ovelmere::testing::EditorFixture;

namespace {

const char* const kSectionKeys[] = {"tone", "toneCurve", "color", "monochrome", "presence", "grading", "calibration"};

FloatingImageEditorWindowController* openWindow(EditorOpenGuard& guard, const coreapi::ImageRecord& record, QSize size)
{
    QCoro::waitFor(guard.open(record, false));
    if (guard.openControllers().empty())
        return nullptr;
    FloatingImageEditorWindowController* controller = guard.openControllers().back();
    controller->window()->resize(size);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->model().displayImage().isNull(); }, 30000));
    QCoreApplication::processEvents();
    return controller;
}

void settleLayout()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// The part of `widget` that lies right of the visible area of the inspector's scroll view.
int overhangRight(const QWidget* widget, const QWidget* viewport)
{
    const QPoint topRight = widget->mapTo(viewport->window(), QPoint(widget->width(), 0));
    const int visibleRight = viewport->mapTo(viewport->window(), QPoint(viewport->width(), 0)).x();
    return topRight.x() - visibleRight;
}

}  // namespace

TEST(EditorInspectorLayout, AtA1440PixelWindowTheInspectorKeepsOneWidthThatShowsAllItsControls)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openWindow(guard, fixture.photo("a.jpg", 300, 200), QSize(1440, 900));
    ASSERT_NE(controller, nullptr);
    EditorInspector* inspector = controller->contentView()->inspector();
    EditorCanvas* canvas = controller->contentView()->canvas();
    settleLayout();
    const int closedWidth = inspector->width();
    const QRect closedCanvas = canvas->geometry();
    EXPECT_EQ(closedWidth, 462);  // the ideal width at the default text size

    auto* scroll = inspector->findChild<QScrollArea*>(QStringLiteral("editorInspectorScroll"));
    ASSERT_NE(scroll, nullptr);
    for (const char* key : kSectionKeys) {
        SCOPED_TRACE(key);
        EditorSection* section = inspector->section(QString::fromUtf8(key));
        ASSERT_NE(section, nullptr);
        section->toggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !section->isAnimating(); }, 5000));
        settleLayout();
        EXPECT_EQ(inspector->width(), closedWidth);  // opening a section neither widens the column
        EXPECT_EQ(canvas->geometry(), closedCanvas);  // nor moves or resizes the photo
    }

    // Every shown control of the open sections and the footer lies inside the visible column.
    for (QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(scroll->widget()) || (!qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QLabel*>(widget)))
            continue;
        EXPECT_LE(overhangRight(widget, scroll->viewport()), 0)
            << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " "
            << widget->accessibleName().toStdString();
    }

    // The tone curve graph is a square as wide as its editor.
    auto* curve = inspector->findChild<EditorToneCurveEditor*>();
    ASSERT_NE(curve, nullptr);
    EXPECT_LE(overhangRight(curve->modeButton(EditorToneCurveAdjustMode::blue), scroll->viewport()), 0);
    EXPECT_LE(overhangRight(curve->resetAllButton(), scroll->viewport()), 0);
    EXPECT_LE(overhangRight(inspector->saveButton(), scroll->viewport()), 0);
    EXPECT_GE(curve->graph()->side(), curve->width() - 2);
    EXPECT_GE(curve->graph()->side(), 300);
}

TEST(EditorInspectorLayout, AScreenReaderMeetsTheSectionsInTheOrderTheyAreShown)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openWindow(guard, fixture.photo("a.jpg", 300, 200), QSize(1440, 900));
    ASSERT_NE(controller, nullptr);
    EditorInspector* inspector = controller->contentView()->inspector();
    settleLayout();
    auto* scroll = inspector->findChild<QScrollArea*>(QStringLiteral("editorInspectorScroll"));
    ASSERT_NE(scroll, nullptr);

    QStringList shown;  // the order of the column
    for (const char* key : kSectionKeys)
        shown << QString::fromUtf8(key);
    std::vector<std::pair<int, QString>> byPosition;
    for (const char* key : kSectionKeys) {
        EditorSection* section = inspector->section(QString::fromUtf8(key));
        byPosition.emplace_back(section->y(), section->key());
    }
    std::sort(byPosition.begin(), byPosition.end());
    QStringList onScreen;
    for (const auto& [y, title] : byPosition)
        onScreen << title;
    EXPECT_EQ(onScreen, shown);

    QAccessibleInterface* content = QAccessible::queryAccessibleInterface(scroll->widget());
    ASSERT_NE(content, nullptr);
    QStringList heard;
    for (int i = 0; i < content->childCount(); ++i)
        if (auto* section = qobject_cast<EditorSection*>(content->child(i)->object()))
            heard << section->key();
    EXPECT_EQ(heard, shown);

    // Keyboard focus walks the section headers in the same order.
    QStringList tabbed;
    QWidget* start = inspector->section(QStringLiteral("tone"))->header();
    QWidget* at = start;
    for (int guardSteps = 0; guardSteps < 2000 && tabbed.size() < int(std::size(kSectionKeys)); ++guardSteps) {
        for (const char* key : kSectionKeys)
            if (inspector->section(QString::fromUtf8(key))->header() == at)
                tabbed << QString::fromUtf8(key);
        at = at->nextInFocusChain();
        if (at == start)
            break;
    }
    EXPECT_EQ(tabbed, shown);
}

TEST(EditorInspectorLayout, TheCalibrationHeadingsAreSemiboldSecondaryCaptionsThatFollowTheTextScale)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    QWidget editor;
    setEditorTextScale(&editor, 1.5);
    auto* inspector = new EditorInspector(*model, &editor);
    const QList<QLabel*> headings =
        inspector->section(QStringLiteral("calibration"))->findChildren<QLabel*>(QStringLiteral("editorSectionHeading"));
    QStringList texts;
    for (QLabel* heading : headings)
        texts << heading->text();
    EXPECT_EQ(texts, (QStringList{"Red primary", "Green primary", "Blue primary"}));
    for (const double scale : {1.5, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        setEditorTextScale(&editor, scale);
        for (QLabel* heading : headings) {
            heading->ensurePolished();
            EXPECT_EQ(heading->font().pixelSize(), qRound(11 * scale));  // the caption style
            EXPECT_EQ(heading->font().weight(), QFont::DemiBold);
            EXPECT_EQ(heading->palette().color(heading->foregroundRole()), QColor(170, 170, 170));
        }
    }
}
