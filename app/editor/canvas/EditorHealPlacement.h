#pragma once

#include <optional>
#include <string>

#include "EditingCore/ConversionModels/HealSpot.h"
#include "EditingCore/ModelPasses/HealDonorPicker.h"

namespace ovelmere {

// The spot one heal-stroke point becomes: a donor-level clone when the picker's donor passes the
// quality gates, else a model spot under `modelTag`, else a plain clone with the picker's offset
// and gains. x, y: fractions of the source width and height; radius: fraction of the width;
// width, height: the full source's pixel size. The stroke number is left to the caller.
editing::HealSpot healSpotForPoint(const editing::HealDonorPicker::Choice& choice, double x, double y, double radius,
                                   double width, double height, const std::optional<std::string>& modelTag);

}  // namespace ovelmere
