/*
 * Drives an editor open to its end on the test's own thread, running the event loop while it
 * waits.
 */
#pragma once

#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"

// Opening an editor window through the guard, shared by the FloatingImageEditorWindow tests.
namespace ovelmere::testing::editorwindow {

inline FloatingImageEditorWindowController* openThroughGuard(EditorOpenGuard& guard, const coreapi::ImageRecord& record, bool pairs = false)
{
    QCoro::waitFor(guard.open(record, pairs));
    // Null means the guard holds no controller, so callers check before use.
    return guard.openControllers().empty() ? nullptr : guard.openControllers().back();
}

inline void waitUntilRendered(FloatingImageEditorWindowController& controller)
{
    // A timeout returns from this helper only; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.model().displayImage().isNull(); }, 30000));
}

}  // namespace ovelmere::testing::editorwindow
