#include "app/faces/FaceRegionEmbedding.h"

#include "app/faces/FaceCrop.h"

namespace ovelmere::faces {

std::optional<std::vector<float>> embedFaceRegion(const QImage& picture, const QRectF& box, FaceModelLoadState& state)
{
    const std::optional<FaceEmbedder> embedder = FaceEmbedder::load(state);
    if (!embedder)
        return std::nullopt;
    const std::optional<PreparedFaceCrop> crop = prepareFaceCrop(picture, embedder->metadata().inputSize, box);
    if (!crop)
        return std::nullopt;
    FaceEmbeddingOutcome outcome = embedder->embedding(crop->image);
    if (!outcome.isUsable())
        return std::nullopt;
    return std::move(outcome.vector);
}

}  // namespace ovelmere::faces
