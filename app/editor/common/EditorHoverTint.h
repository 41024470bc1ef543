#pragma once

class QWidget;

namespace ovelmere {

// Gives `widget` a little room (3 points at the sides, 1 above and below) and a faint rounded
// grey highlight behind it while the pointer is over it. A widget shown under a pointer that has
// not moved stays untinted until the pointer moves. Main thread.
void applyEditorHoverTint(QWidget* widget);
// Whether the tint is shown now; false for a widget without one.
bool editorHoverTintShown(const QWidget* widget);

}  // namespace ovelmere
