// Embeddings built from plain float lists, shared by the vector-store tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "OpenCatalogueFixture.h"
#include "vector_records/ImageEmbeddingRecords.h"
#include "vector_store/EmbeddingRuntime.h"

namespace ovelmere::core::testing {

// Waits for the store's write lock and hands it to the test's thread, as if a writer held it.
inline VectorStoreWriteGuard holdVectorStoreWriteLock()
{
    std::promise<VectorStoreWriteGuard> handed;
    std::future<VectorStoreWriteGuard> held = handed.get_future();
    Expected<EmbeddingRuntime*> runtime = faceEmbeddingRuntime("test.face_runtime_unavailable.query_failed");
    EXPECT_TRUE(runtime.ok());
    vectorStoreWriteLock().whenHeld(**runtime,
                                    [&handed](VectorStoreWriteGuard guard) { handed.set_value(std::move(guard)); });
    return held.get();
}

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

// A unit image vector of 768 values at `cosine` to the first axis, in the plane of the first two axes.
inline std::vector<float> imageVectorAtCosine(double cosine)
{
    std::vector<float> values(768, 0.0f);
    values[0] = static_cast<float>(cosine);
    values[1] = static_cast<float>(std::sqrt(1 - cosine * cosine));
    return values;
}

}  // namespace ovelmere::core::testing
