#include "vector_records/ImageEmbeddingRecords.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include "catalogue/CatalogueLock.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {

namespace {

float littleEndianFloat(const uint8_t* bytes)
{
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                          (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return std::bit_cast<float>(bits);
}

std::string numberText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string contractText(const ImageEmbeddingRecord& record)
{
    return record.modelName + " / " + record.modelVersion + " / " + record.preprocessingVersion + " / " +
           std::to_string(record.embeddingDimension);
}

// The reason a record is rejected, or none; fills `vector` when it is kept.
std::optional<std::string> rejection(const ImageEmbeddingRecord& record, const ImageEmbeddingRecord& contract,
                                     std::vector<float>& vector)
{
    if (record.modelName != contract.modelName || record.modelVersion != contract.modelVersion ||
        record.preprocessingVersion != contract.preprocessingVersion ||
        record.embeddingDimension != contract.embeddingDimension)
        return "its contract (" + contractText(record) + ") differs from the call's first record (" +
               contractText(contract) + ") — one model, preprocessing and dimension per call";
    if (trimUnicodeWhiteSpace(record.modelName).empty() || trimUnicodeWhiteSpace(record.modelVersion).empty() ||
        trimUnicodeWhiteSpace(record.preprocessingVersion).empty())
        return std::string("an empty model name, model version or preprocessing version");
    const uint32_t dimension = record.embeddingDimension;
    if (dimension < 1 || dimension > kMaxEmbeddingDimension)
        return "the embedding dimension " + std::to_string(dimension) + " is outside 1…" +
               std::to_string(kMaxEmbeddingDimension);
    const uint64_t expected = uint64_t{4} * dimension;
    if (record.vector.size() != expected)
        return std::to_string(record.vector.size()) + " vector byte(s), expected " + std::to_string(expected) + " (4 × " +
               std::to_string(dimension) + " little-endian f32)";
    vector.resize(dimension);
    double sum = 0;
    for (uint32_t i = 0; i < dimension; ++i) {
        const float value = littleEndianFloat(record.vector.data() + 4 * i);
        if (!std::isfinite(value))
            return "value " + std::to_string(i) + " is not finite (" + numberText(value) + ")";
        vector[i] = value;
        sum += static_cast<double>(value) * static_cast<double>(value);
    }
    const double length = std::sqrt(sum);
    if (length == 0 || !std::isfinite(length))
        return "its L2 norm is " + numberText(length) + " — a vector with no direction cannot be normalized";
    for (float& value : vector)
        value = static_cast<float>(static_cast<double>(value) / length);
    return std::nullopt;
}

}  // namespace

ImageEmbeddingValidation validateImageEmbeddingRecords(const std::vector<ImageEmbeddingRecord>& records)
{
    ImageEmbeddingValidation validation;
    if (records.empty())
        return validation;
    const ImageEmbeddingRecord& contract = records.front();
    validation.dimension = contract.embeddingDimension;
    std::vector<ValidatedImageEmbedding> kept;
    for (const ImageEmbeddingRecord& record : records) {
        std::vector<float> vector;
        if (std::optional<std::string> reason = rejection(record, contract, vector)) {
            ++validation.rejected;
            if (!validation.firstRejection)
                validation.firstRejection = "image " + std::to_string(record.imageId) + ": " + *reason;
            continue;
        }
        kept.push_back({.imageId = record.imageId,
                        .modelName = record.modelName,
                        .modelVersion = record.modelVersion,
                        .preprocessingVersion = record.preprocessingVersion,
                        .vector = std::move(vector)});
    }
    std::unordered_map<int64_t, size_t> last;
    for (size_t i = 0; i < kept.size(); ++i)
        last[kept[i].imageId] = i;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (last[kept[i].imageId] == i)
            validation.records.push_back(std::move(kept[i]));
    }
    return validation;
}

Expected<std::unordered_set<int64_t>> cataloguedImageIdsFromCatalogue(const std::vector<int64_t>& ids)
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return fail("the catalogue is not initialized");
    if (ids.empty())
        return std::unordered_set<int64_t>{};
    Expected<Statement> statement = guard.connection().prepare("SELECT id FROM images WHERE id IN (" + idLiteralList(ids) + ")");
    if (!statement.ok())
        return fail("the catalogued-photo check could not be prepared: " + statement.error());
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return fail("the catalogued-photo check failed: " + rows.error());
    CollectedRows<int64_t> read = collectReadableRows<int64_t>(*rows, "upsert_image_embeddings.catalogued_ids",
                                                               [](const Row& row) { return row.get<int64_t>(0); });
    if (read.dropped > 0)
        return fail(std::to_string(read.dropped) + " catalogued-photo row(s) could not be read");
    return std::unordered_set<int64_t>(read.values.begin(), read.values.end());
}

std::string faceEmbeddingVersionFilter(std::string_view modelVersion, std::string_view preprocessingVersion)
{
    return "model_version = " + quoteTextLiteral(modelVersion) +
           " AND preprocessing_version = " + quoteTextLiteral(preprocessingVersion);
}

std::string imageEmbeddingIdentityFilter(std::string_view modelName, std::string_view modelVersion,
                                         std::string_view preprocessingVersion)
{
    return "model_name = " + quoteTextLiteral(modelName) + " AND " +
           faceEmbeddingVersionFilter(modelVersion, preprocessingVersion);
}

}  // namespace ovelmere::core
