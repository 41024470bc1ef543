#pragma once

class QWidget;

namespace ovelmere {

// Keeps a widget out of what a screen reader meets: it reports itself invisible and nameless.
// For a caption whose neighbour already carries its words as the accessible name. Main thread.
void hideFromAccessibility(QWidget& widget);

// A title a screen reader announces as a heading, under its accessible name. Main thread.
void markAsHeading(QWidget& widget);

}  // namespace ovelmere
