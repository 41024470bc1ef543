/*
 * Writes a folder of small search model files that load like real ones: an image encoder and a
 * text encoder, each with a reference input and the vector that encoder gives for it. The vectors
 * come from running the freshly written encoders through SearchModelHolder's own calls, so a
 * sanity check passes until a test changes a file. The picture and the token ids are computed, not
 * random, so repeated runs work on the same input.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <QColor>
#include <QImage>

#include "app/search/EmbeddingVectors.h"
#include "app/search/SearchModelHolder.h"
#include "app/search/SearchModelIdentity.h"
#include "app/search/SearchModelInput.h"
#include "platform/ml/ModelStore.h"
#include "platform/ml/testing/TinyOnnxModels.h"

namespace ovelmere::search::testing {

inline void writeBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A picture with structure in every 16 × 16 block once squashed to 256 × 256.
inline QImage patternPicture(int width, int height, int seed = 0)
{
    // The seed moves red by 40 and blue by 13 per step and leaves green alone: pixel (1, 2) with
    // seed 1 is red 47, green 11, blue 15.
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 7 + seed * 40) % 256, (y * 5 + x) % 256, (x * y + seed * 13) % 256));
    return image;
}

// Gives 100, 103 and so on up to 127, then 54 ones: 64 ids in all, the length predictText insists
// on.
inline std::vector<int32_t> sanityTokenIds()
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 64; ++i)
        ids.push_back(i < 10 ? 100 + i * 3 : 1);
    return ids;
}

// An answer that holds an error text becomes an empty vector, so a check of the size also catches
// a failed run.
inline std::vector<float> unwrap(const ImageEmbeddingResult& result)
{
    return std::holds_alternative<std::vector<float>>(result) ? std::get<std::vector<float>>(result) : std::vector<float>{};
}

// Writes the test encoders and sanity references into `folder`; the references are what the
// encoders answer for the reference inputs, as the real files must be.
inline void writeSearchModelFiles(const std::filesystem::path& folder, bool vision = true, bool text = true)
{
    std::filesystem::create_directories(folder);
    if (vision) {
        ovelmere::testing::writeBlockMeanImageEncoder(folder / (std::string(kVisionEncoderResource) + ".onnx"));
        const auto picture = folder / kVisionSanityPictureFile;
        patternPicture(96, 64).save(QString::fromStdString(picture.string()), "PNG");
        auto session = platform::ModelStore(folder).load(kVisionEncoderResource).session;
        // Reads the PNG back instead of using the pixels in memory, so decoding and resizing are
        // part of the reference.
        const auto input = prepareModelInput(picture);
        writeBytes(folder / kVisionSanityVectorFile, embeddingData(unwrap(SearchModelHolder::embedImage(*session, *input))));
    }
    if (text) {
        ovelmere::testing::writeTokenTextEncoder(folder / (std::string(kTextEncoderResource) + ".onnx"));
        std::string json = "{\"token_ids\": [";
        const auto ids = sanityTokenIds();
        for (size_t i = 0; i < ids.size(); ++i)
            json += (i ? "," : "") + std::to_string(ids[i]);
        json += "]}";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything reads it.
        std::ofstream(folder / kTextSanityIdsFile) << json;
        auto session = platform::ModelStore(folder).load(kTextEncoderResource).session;
        writeBytes(folder / kTextSanityVectorFile, embeddingData(unwrap(SearchModelHolder::predictText(*session, ids))));
    }
}

}  // namespace ovelmere::search::testing
