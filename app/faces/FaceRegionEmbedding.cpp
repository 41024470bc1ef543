/*
 * Turns one face region of a picture into a vector by loading the embedder, cutting the crop and
 * running the net; a step that fails ends it without a value.
 */
#include "app/faces/FaceRegionEmbedding.h"

#include "app/faces/FaceCrop.h"

namespace ovelmere::faces {

std::optional<std::vector<float>> embedFaceRegion(const QImage& picture, const QRectF& box, FaceModelLoadState& state)
{
    // A region no crop can be cut from needs no net.
    if (!prepareFaceCrop(picture, 0, box))
        return std::nullopt;
    const std::optional<FaceEmbedder> embedder = FaceEmbedder::load(state);
    if (!embedder)
        return std::nullopt;
    // The real crop has to wait for the loaded metadata, which gives its side.
    const std::optional<PreparedFaceCrop> crop = prepareFaceCrop(picture, embedder->metadata().inputSize, box);
    if (!crop)
        return std::nullopt;
    FaceEmbeddingOutcome outcome = embedder->embedding(crop->image);
    if (!outcome.isUsable())
        return std::nullopt;
    return std::move(outcome.vector);
}

}  // namespace ovelmere::faces
