#pragma once

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// The EXIF orientation code of a recipe's quarter turn: 0 for none, 8 for 90, 3 for 180 and 6
// for every other value (270 and anything that is not a multiple of 90).
int quarterTurnOrientation(int64_t rotationDegrees);

// The recipe's geometry, last in the graph: quarter turn, then straighten (rotated about the
// centre onto the enclosing canvas, empty corners transparent), then the crop (or, when
// straightened without one, the whole frame fitted inside the rotated image).
FloatImage geometry(FloatImage input, const NegativeConversionRecipe& recipe);
// True when the geometry returns its input untouched: no quarter turn, no straighten, no crop.
bool geometryIsNeutral(const NegativeConversionRecipe& recipe);

}  // namespace ovelmere::editing
