#pragma once

class QAbstractButton;

namespace ovelmere::help {

// A notices segment as a screen reader meets it: a checkable button that a press or a toggle
// chooses just as a click does.
void installSegmentAccessibility(QAbstractButton* segment);

}  // namespace ovelmere::help
