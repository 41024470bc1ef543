#pragma once

#include <QCursor>
#include <QPointF>

#include "app/editor/canvas/EditorCropOverlay.h"

namespace ovelmere {

// The cursor of a crop-box zone: resize cursors on the handles, the open or (dragging) closed
// hand inside, the rotation cursor of the sector outside.
QCursor editorCropCursor(const EditorCropOverlay::Zone& zone, bool dragging);
// 0 straight above the centre, 2 left, 4 below, 6 right (y grows downward).
int editorRotationCursorSector(QPointF point, QPointF center);
// The double-headed arc turned to the sector, drawn once per sector and kept for the process.
const QCursor& editorRotationCursor(int sector);

}  // namespace ovelmere
