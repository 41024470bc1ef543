/*
 * Turns a proxy image into the image encoder's three output tensors through ONNX Runtime and keeps
 * recent results in a small process-wide cache. A request looks in the cache first; on a miss the
 * proxy is stretched, run through the encoder, converted to plain floats, checked for magnitude
 * and only then stored. The tensor helpers hide whether a model works in half or single precision,
 * so the surrounding code handles float vectors alone. The cache lock is held for a lookup or a
 * store, not while the encoder runs.
 */
#include "app/editor/passes/QXSAMEmbedding.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <onnxruntime_cxx_api.h>
#include <opencv2/imgproc.hpp>

namespace ovelmere::QXSAMDelineation {

namespace {

constexpr std::size_t kCacheEntries = 4;

// The lock guards the entries, which hold at most one embedding per key.
struct EmbeddingCache {
    std::mutex lock;
    std::deque<std::pair<editing::QXSceneAnalysisKey, Embedding>> entries;  // least recently used first
};

EmbeddingCache& embeddingCache()
{
    static auto* cache = new EmbeddingCache();  // lives until exit
    return *cache;
}

// The proxy stretched to the encoder's square, as three planes of byte values.
std::vector<float> encoderInput(const editing::SceneImage& proxy)
{
    // The matrix wraps the proxy's bytes without copying, rows before columns, so the proxy must
    // outlive it. The const_cast only satisfies the constructor, as the resize just reads the
    // source.
    const cv::Mat source(int(proxy.height), int(proxy.width), CV_8UC4, const_cast<uint8_t*>(proxy.rgba.data()));
    cv::Mat square;
    // Width and height scale separately, so the aspect ratio is not kept: a 2000 by 1000 proxy is
    // scaled twice as much vertically as horizontally.
    cv::resize(source, square, cv::Size(int(kEncoderSide), int(kEncoderSide)), 0, 0, cv::INTER_CUBIC);
    const std::size_t plane = std::size_t(kEncoderSide * kEncoderSide);
    std::vector<float> input(3 * plane);
    for (int y = 0; y < square.rows; ++y) {
        const uint8_t* row = square.ptr<uint8_t>(y);
        // Interleaved pixels become separate planes and alpha is dropped: for x = 2, y = 0,
        // channel 1 is read from row[9] and lands at plane + 2. Values stay in 0 to 255.
        for (int x = 0; x < square.cols; ++x)
            for (std::size_t channel = 0; channel < 3; ++channel)
                input[channel * plane + std::size_t(y) * std::size_t(kEncoderSide) + std::size_t(x)] = float(row[4 * x + int(channel)]);
    }
    return input;
}

// Whether the session takes a tensor input called `name`.
bool hasTensorInput(Ort::Session& session, std::string_view name)
{
    Ort::AllocatorWithDefaultOptions allocator;
    for (std::size_t i = 0; i < session.GetInputCount(); ++i)
        if (std::string_view(session.GetInputNameAllocated(i, allocator).get()) == name)
            return session.GetInputTypeInfo(i).GetONNXType() == ONNX_TYPE_TENSOR;
    return false;
}

// Whether the session gives every one of `names`.
bool hasOutputs(Ort::Session& session, std::span<const char* const> names)
{
    Ort::AllocatorWithDefaultOptions allocator;
    // The names are copied because each allocated one is freed at the end of its statement.
    std::vector<std::string> given;
    for (std::size_t i = 0; i < session.GetOutputCount(); ++i)
        given.emplace_back(session.GetOutputNameAllocated(i, allocator).get());
    return std::ranges::all_of(names, [&](const char* name) { return std::ranges::find(given, name) != given.end(); });
}

}  // namespace

// Copies the values out as floats, so the result does not depend on the lifetime of the ONNX
// value. Anything but a float or half-float tensor gives none.
std::optional<SAMTensor> tensorValues(const Ort::Value& value)
{
    if (!value.IsTensor())
        return std::nullopt;
    const auto info = value.GetTensorTypeAndShapeInfo();
    const std::size_t count = info.GetElementCount();
    SAMTensor tensor{info.GetShape(), {}};
    switch (info.GetElementType()) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: {
        const float* data = value.GetTensorData<float>();
        tensor.values.assign(data, data + count);
        return tensor;
    }
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: {
        const Ort::Float16_t* data = value.GetTensorData<Ort::Float16_t>();
        tensor.values.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            tensor.values.push_back(data[i].ToFloat());
        return tensor;
    }
    default:
        return std::nullopt;
    }
}

// Builds the tensor in the precision the session declares for this input, or in float when no
// input has the name. The number of values must equal the product of the shape, since the copy
// does not check it.
Ort::Value inputTensor(Ort::Session& session, const char* name, const std::vector<int64_t>& shape, const std::vector<float>& values)
{
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    Ort::AllocatorWithDefaultOptions allocator;
    for (std::size_t i = 0; i < session.GetInputCount(); ++i)
        if (std::string_view(session.GetInputNameAllocated(i, allocator).get()) == name)
            type = session.GetInputTypeInfo(i).GetTensorTypeAndShapeInfo().GetElementType();
    if (type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16) {
        Ort::Value tensor = Ort::Value::CreateTensor<Ort::Float16_t>(allocator, shape.data(), shape.size());
        Ort::Float16_t* data = tensor.GetTensorMutableData<Ort::Float16_t>();
        for (std::size_t i = 0; i < values.size(); ++i)
            data[i] = Ort::Float16_t(values[i]);
        return tensor;
    }
    Ort::Value tensor = Ort::Value::CreateTensor<float>(allocator, shape.data(), shape.size());
    std::copy(values.begin(), values.end(), tensor.GetTensorMutableData<float>());
    return tensor;
}

// Empty or non-finite input gives infinity, so one comparison with a finite bound rejects it too;
// {-3, 2} gives 3.
float maximumMagnitude(const std::vector<float>& values)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (values.empty())
        return infinity;
    float largest = 0;
    for (float value : values) {
        if (!std::isfinite(value))
            return infinity;
        largest = std::max(largest, std::fabs(value));
    }
    return largest;
}

std::optional<Embedding> cachedEmbedding(const editing::QXSceneAnalysisKey& key)
{
    EmbeddingCache& cache = embeddingCache();
    const std::lock_guard lock(cache.lock);
    const auto found = std::find_if(cache.entries.begin(), cache.entries.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == cache.entries.end())
        return std::nullopt;
    // A hit moves to the back: with A, B, C, D stored, finding B leaves A, C, D, B, and the next
    // new key evicts A. The entry is moved out first because erasing invalidates the iterator.
    auto entry = std::move(*found);
    cache.entries.erase(found);
    cache.entries.push_back(std::move(entry));
    return cache.entries.back().second;
}

void storeEmbedding(const editing::QXSceneAnalysisKey& key, Embedding embedding)
{
    EmbeddingCache& cache = embeddingCache();
    const std::lock_guard lock(cache.lock);
    // Two callers can miss on the same key and both store, so the older entry is removed first.
    std::erase_if(cache.entries, [&](const auto& entry) { return entry.first == key; });
    cache.entries.emplace_back(key, std::move(embedding));
    while (cache.entries.size() > kCacheEntries)
        cache.entries.pop_front();
}

// The cache answers before the models or the proxy are checked, so the key must identify the image
// content. A hit carries the encoder time of the run that made it.
std::optional<Embedding> encodeImage(const SAMModelState& models, const editing::QXSceneAnalysisKey& key,
                                     const editing::SceneImage& proxy)
{
    if (std::optional<Embedding> cached = cachedEmbedding(key))
        return cached;
    if (models.kind != SAMModelState::Kind::loaded || !models.imageEncoder || !proxy.isValid())
        return std::nullopt;
    const std::vector<float> input = encoderInput(proxy);
    std::vector<Ort::Value> outputs;
    Embedding embedding;
    try {
        const char* inputNames[] = {"image"};
        const char* outputNames[] = {"image_embedding", "feats_s0", "feats_s1"};
        // An encoder of another signature gives nothing, silently: only a failed run is logged.
        if (!hasTensorInput(*models.imageEncoder, inputNames[0]) || !hasOutputs(*models.imageEncoder, outputNames))
            return std::nullopt;
        Ort::Value tensor = inputTensor(*models.imageEncoder, "image", {1, 3, kEncoderSide, kEncoderSide}, input);
        const auto started = std::chrono::steady_clock::now();
        // Outputs come back in the order of outputNames, which the indices below rely on. Only the
        // run itself is timed.
        outputs = models.imageEncoder->Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 3);
        embedding.encoderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    } catch (const Ort::Exception& error) {
        writeLogLine(std::string("QXSAMDelineation: image encode failed: ") + error.what());
        return std::nullopt;
    }
    std::optional<SAMTensor> parts[3];
    for (std::size_t i = 0; i < 3 && i < outputs.size(); ++i)
        parts[i] = tensorValues(outputs[i]);
    if (!parts[0] || !parts[1] || !parts[2])
        return std::nullopt;
    embedding.imageEmbedding = std::move(*parts[0]);
    embedding.featsS0 = std::move(*parts[1]);
    embedding.featsS1 = std::move(*parts[2]);
    const float magnitude = maximumMagnitude(embedding.imageEmbedding.values);
    // An embedding over the bound switches SAM off for the process and returns before the store,
    // so it never reaches the cache.
    if (std::isnan(magnitude) || magnitude > kEmbeddingSanityBound) {
        writeLogLine(std::string("QXSAMDelineation: ") + kSanityBoundMessage);
        disableForProcess(kSanityBoundMessage);
        return std::nullopt;
    }
    // Stored as a copy, because the embedding is still returned below.
    storeEmbedding(key, embedding);
    return embedding;
}

}  // namespace ovelmere::QXSAMDelineation
