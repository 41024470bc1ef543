#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QRectF>

#include "app/faces/FaceEmbedder.h"

namespace ovelmere::faces {

// The unit vector of a face region of a picture (normalised box, origin lower left), cut with
// the index's own crop at the net's input side; none when no crop can be made or the net gives
// no usable vector. Blocks; any thread.
std::optional<std::vector<float>> embedFaceRegion(const QImage& picture, const QRectF& box,
                                                  FaceModelLoadState& state = sharedFaceModelLoadState());

}  // namespace ovelmere::faces
