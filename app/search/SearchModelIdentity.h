#pragma once

#include <cstddef>
#include <string_view>

namespace ovelmere::search {

// The identity every stored search vector carries. The version names what this build loads: the
// image and text encoders as ONNX files of 32-bit floats. A change of any of these makes the whole
// catalogue owe a new pass.
inline constexpr std::string_view kSearchModelName = "siglip2-base-patch16-256";
inline constexpr std::string_view kSearchModelVersion = "1.0-onnx-fp32";
inline constexpr std::string_view kSearchPreprocessingVersion = "squash256_bilinear_v1";
inline constexpr size_t kSearchEmbeddingDimension = 768;
// The analysis job's algorithm version: name, version and preprocessing joined by "/".
inline constexpr std::string_view kSearchAlgorithmVersion = "siglip2-base-patch16-256/1.0-onnx-fp32/squash256_bilinear_v1";
// What the last full clean pass walked the catalogue with: version and preprocessing.
inline constexpr std::string_view kSearchWalkedVersion = "1.0-onnx-fp32|squash256_bilinear_v1";

// Resource names in the models folder beside the program.
inline constexpr std::string_view kVisionEncoderResource = "SigLIP2Base256Vision";
inline constexpr std::string_view kTextEncoderResource = "SigLIP2Base256TextPal8";
inline constexpr std::string_view kVisionSanityPictureFile = "SigLIP2SanityReference.png";
inline constexpr std::string_view kVisionSanityVectorFile = "SigLIP2SanityReference-vision.f32";
inline constexpr std::string_view kTextSanityIdsFile = "SigLIP2SanityReference-text-ids.json";
inline constexpr std::string_view kTextSanityVectorFile = "SigLIP2SanityReference-text.f32";
inline constexpr std::string_view kTokenizerTableFile = "SigLIP2Tokenizer.bin";

// What the user reads wherever search cannot run.
inline constexpr std::string_view kSearchUnavailableMessage = "Search isn’t available on this computer right now.";

}  // namespace ovelmere::search
