#pragma once

#include <filesystem>
#include <vector>

namespace ovelmere::testing {

// Writes a model with one float input "x" of the given shape and one output "y" = x + `bias`
// (broadcast over the last dimension, whose size must equal bias.size()).
void writeAddBiasModel(const std::filesystem::path& file, const std::vector<int64_t>& shape, const std::vector<float>& bias);

// Writes a face-embedding-shaped model: input "data" [1, 3, side, side], output "embedding"
// [1, outputs] = the channel means times a fixed varied matrix scaled by `weightScale`, plus
// `bias` (outputs values). A scale of 0 makes the output equal to `bias` for every input.
void writeEmbeddingModel(const std::filesystem::path& file, int64_t side, int64_t outputs, float weightScale,
                         const std::vector<float>& bias);

// Writes an image encoder of the search model's signature: input "pixel_values" [1, 3, 256, 256],
// output "embedding" [1, 768] = the means of the 16 × 16 blocks of each plane, plane by plane.
void writeBlockMeanImageEncoder(const std::filesystem::path& file);

// Writes a text encoder of the search model's signature: input "input_ids" int32 [1, 64], output
// "embedding" [1, 768] = the ids as floats times a fixed varied matrix, plus a small fixed bias.
void writeTokenTextEncoder(const std::filesystem::path& file);

// Writes a scene segmentation model of the analysis' signature: input "image" [1, 3, side, side]
// (RGB 0...1), output "semanticPredictions" [1, 201, side / 16, side / 16], the class scores of
// each 16 x 16 block's mean colour: sky (187) 4b - 4r, grass (193) 4g - 2r - 2b, building (197)
// 0.3, every other class -10. Blue blocks read sky, green grass, grey building. With `idMap` the
// output is instead the winning class of each block as int32 [1, side / 16, side / 16].
void writeSceneSegmentationModel(const std::filesystem::path& file, int64_t side, bool idMap = false);

// Writes a tile model of the editor's signature: input "image" [1, 3, side, side] (and, with
// `withMask`, "mask" [1, 1, side, side]), output `outputName` = image + offset (times the mask when
// there is one). An offset of 0 gives the identity.
void writeImageTileModel(const std::filesystem::path& file, int64_t side, float offset, bool withMask = false,
                         const char* outputName = "output");

// Writes a per-pixel classifier: input `inputName` [1, side, side, 3], output `outputName`
// [1, side, side, classes] = each pixel's three values times `weights` (3 rows of `classes`) plus
// `bias` (classes values).
void writePixelClassifierModel(const std::filesystem::path& file, const char* inputName, const char* outputName,
                               int64_t side, const std::vector<std::vector<float>>& weights, const std::vector<float>& bias);

// Writes a per-pixel channel mix: input "image" [1, 3, side, side], output `outputName`
// [1, outputs, side, side] = `weights` (one row of 3 per output plane) times the pixel plus `bias`.
void writeChannelMixModel(const std::filesystem::path& file, const char* outputName, int64_t side,
                          const std::vector<std::vector<float>>& weights, const std::vector<float>& bias);

// Writes a stand-in for the SAM image encoder: input `inputName` [1, 3, 1024, 1024]; outputs
// "image_embedding", "feats_s0" and "feats_s1", block means (16, 4 and 8 pixels) of image × scale.
void writeSAMImageEncoderModel(const std::filesystem::path& file, float scale, const char* inputName = "image");

// Writes a stand-in for the SAM prompt encoder: inputs "points" [1, N, 2] and "labels" [1, N]
// (half floats, N free); outputs "sparse_embeddings" = the points and "dense_embeddings" = the
// labels, as single floats.
void writeSAMPromptEncoderModel(const std::filesystem::path& file);

// Writes a stand-in for the SAM mask decoder over the image encoder stand-in's outputs: inputs
// "image_embedding", "sparse_embedding", "dense_embedding", "feats_s0", "feats_s1"; outputs
// "scores" [1, k] = `scores` + the mean prompt point (x, y) times `pointWeights` (2 rows of k;
// none: zero) and "low_res_masks" [1, 3, side, side] = the first `side` × `side` values of each
// plane of "feats_s0" minus `threshold`: plane 0 is inside where the image is red, 1 green, 2 blue.
void writeSAMMaskDecoderModel(const std::filesystem::path& file, const std::vector<float>& scores, float threshold,
                              int64_t side = 256, const std::vector<std::vector<float>>& pointWeights = {});

}  // namespace ovelmere::testing
