// The process's catalogue opened as the application opens it, with photos put in by plain
// SQL and embeddings built from plain float lists. Shared by the vector-store tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "OpenCatalogueFixture.h"
#include "vector_records/ImageEmbeddingRecords.h"

namespace ovelmere::core::testing {

inline constexpr const char* kSearchModel = "siglip2-base-patch16-256";
inline constexpr const char* kSearchVersion = "1.0-onnx-fp32";
inline constexpr const char* kSearchPreprocessing = "squash256_bilinear_v1";

inline std::vector<uint8_t> littleEndianBytes(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes;
    for (float value : values) {
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return bytes;
}

inline ImageEmbeddingRecord imageRecord(int64_t imageId, const std::vector<float>& values,
                                        std::string version = kSearchVersion)
{
    return {.imageId = imageId,
            .modelName = kSearchModel,
            .modelVersion = std::move(version),
            .preprocessingVersion = kSearchPreprocessing,
            .embeddingDimension = static_cast<uint32_t>(values.size()),
            .vector = littleEndianBytes(values)};
}

class VectorCatalogue : public OpenCatalogue {
protected:
    // Inserts a photo at `path`; its kind follows the extension. Answers its id.
    int64_t addPhoto(const std::string& path)
    {
        const size_t slash = path.rfind('/');
        const std::string name = path.substr(slash + 1);
        const size_t dot = name.rfind('.');
        const std::string stem = name.substr(0, dot);
        const std::string extension = name.substr(dot + 1);
        const std::string kind = extension == "jpg" ? "jpeg" : extension == "cr2" ? "raw" : extension;
        return value<int64_t>(
            "INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, "
            "directory_path, created_timestamp, modified_timestamp, is_video) VALUES (?, 1000, ?, ?, ?, ?, ?, "
            "1700000000, 1700000000, FALSE) RETURNING id",
            {path, name, extension, stem, kind, path.substr(0, slash)});
    }

    // Inserts a canonical face observation of a photo; answers its id.
    int64_t addFace(int64_t imageId, int faceIndex)
    {
        return value<int64_t>(
            "INSERT INTO face_observation (image_id, analyzed_image_id, face_index, algorithm_version, analysis_run_id, "
            "bounding_box_x, bounding_box_y, bounding_box_width, bounding_box_height, detection_confidence) VALUES (?, ?, "
            "?, 'v1', 'run', 0, 0, 1, 1, 1) RETURNING id",
            {imageId, imageId, faceIndex});
    }
};

// A unit image vector of 768 values at `cosine` to the first axis, in the plane of the first two axes.
inline std::vector<float> imageVectorAtCosine(double cosine)
{
    std::vector<float> values(768, 0.0f);
    values[0] = static_cast<float>(cosine);
    values[1] = static_cast<float>(std::sqrt(1 - cosine * cosine));
    return values;
}

}  // namespace ovelmere::core::testing
