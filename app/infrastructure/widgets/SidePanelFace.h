#pragma once

class QToolButton;

namespace ovelmere {

// The side panels' toggles: the sources at the leading side, the dates' calendar, the detail at
// the trailing side.
enum class SidePanelFace { sources, dates, detail };
// Gives a toggle its panel's face in a 22-point square, borderless: the theme's icon, or a glyph
// every font has where the theme lacks it.
void giveSidePanelFace(QToolButton& button, SidePanelFace face);

}  // namespace ovelmere
