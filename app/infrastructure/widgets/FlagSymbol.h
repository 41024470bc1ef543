#pragma once

#include <QColor>
#include <QIcon>

namespace ovelmere {

// The flag pictures of flag menus and cells: an outlined flag (no flag), a filled one (a pick)
// and a filled one struck through (a reject).
enum class FlagSymbol { outline, filled, slashed };

// The picture drawn in `colour`, or in the application palette's text colour when none is given.
QIcon flagSymbolIcon(FlagSymbol symbol, QColor colour = {});

}  // namespace ovelmere
