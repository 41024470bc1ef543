#pragma once

#include <functional>

#include "EditingCore/ConversionModels/MaskKind.h"

class QMenu;

namespace ovelmere {

// The fourteen kinds in menu order, semantic kinds first, a divider, then brush, the gradients
// and the ranges; choosing one runs `onSelect` with it once. Shared by the tool row's add-a-mask
// menu and every kind menu of the masking workspace.
void fillMaskKindMenu(QMenu& menu, const std::function<void(editing::MaskKind)>& onSelect);

}  // namespace ovelmere
