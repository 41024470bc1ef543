#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/SemanticMaskIdentity.h"

namespace ovelmere {

// One detected person: the mask (8-bit, 128 and above inside) and its anchor, both in the
// unrotated photo.
struct EditorPersonInstance {
    QImage mask{};
    editing::SemanticInstanceAnchor anchor{};
};

// A 31:36 head-and-shoulders portrait per person, in the orientation the user sees: framed on the
// person's largest face inside the mask, else on the top of the outline. An entry is absent where
// no portrait can be cut. The photo is turned off the calling thread.
QCoro::Task<std::vector<std::optional<QImage>>> personHeadshots(QImage image, std::vector<EditorPersonInstance> instances,
                                                                int64_t rotationDegrees);
// The framing step on an already turned photo.
std::vector<std::optional<QImage>> personHeadshotsOfTurned(const QImage& turned, const std::vector<EditorPersonInstance>& instances,
                                                           int degrees);

}  // namespace ovelmere
