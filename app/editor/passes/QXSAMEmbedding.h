#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "app/editor/passes/QXSAMDelineation.h"

namespace Ort {
struct Value;
}

namespace ovelmere::QXSAMDelineation {

// One output of the image encoder, handed to the mask decoder as it is.
struct SAMTensor {
    std::vector<int64_t> shape{};
    std::vector<float> values{};
};

// The values of a single- or half-float tensor as single floats; none for any other value.
std::optional<SAMTensor> tensorValues(const Ort::Value& value);
// A tensor for the session's input `name` in the float type it declares (half or single);
// single floats for a name the session lacks (its run then fails).
Ort::Value inputTensor(Ort::Session& session, const char* name, const std::vector<int64_t>& shape,
                       const std::vector<float>& values);

// The encoding of one proxy image and the seconds the encoder's run took.
struct Embedding {
    SAMTensor imageEmbedding{};
    SAMTensor featsS0{};
    SAMTensor featsS1{};
    double encoderSeconds = 0;
};

inline constexpr int64_t kEncoderSide = 1024;
inline constexpr float kEmbeddingSanityBound = 50.0f;
inline constexpr const char* kSanityBoundMessage =
    "SAM image embedding failed the sanity bound — the Neural Engine corruption signature. SAM disabled for this process; "
    "deliveries fall back to seed-only.";

// The largest absolute value; +∞ for no values or as soon as one is not finite.
float maximumMagnitude(const std::vector<float>& values);

// The embeddings of the last four analysis keys, least recently used first. Any thread.
std::optional<Embedding> cachedEmbedding(const editing::QXSceneAnalysisKey& key);
void storeEmbedding(const editing::QXSceneAnalysisKey& key, Embedding embedding);

// The embedding of the proxy (8-bit RGBA, stretched to 1024 × 1024, values 0…255) for the
// analysis key: the cached one, else a run of the loaded image encoder. None when the encoder has
// no "image" tensor input or lacks one of its three outputs (nothing logged), when the run fails
// (logged) or an output is not a float tensor; an embedding above the sanity bound switches SAM off
// for the process.
std::optional<Embedding> encodeImage(const SAMModelState& models, const editing::QXSceneAnalysisKey& key,
                                     const editing::SceneImage& proxy);

}  // namespace ovelmere::QXSAMDelineation
