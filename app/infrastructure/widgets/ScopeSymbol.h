#pragma once

#include <QColor>
#include <QIcon>

namespace ovelmere {

// The pictures that tell a tab's scope: a person in a ring (a face search), a magnifier cut out of
// a filled disc (a query), a stack of filled cards (picked collections) and three narrowing lines
// in a ring (nothing chosen).
enum class ScopeSymbol { personInRing, magnifierDisc, cardStack, narrowingLinesInRing };

// The picture drawn in `colour`, or in the application palette's text colour when none is given.
// It is drawn afresh at each size and device pixel ratio asked for, so it stays sharp at every
// text scale; the disabled look is the same picture, faint.
QIcon scopeSymbolIcon(ScopeSymbol symbol, QColor colour = {});

}  // namespace ovelmere
