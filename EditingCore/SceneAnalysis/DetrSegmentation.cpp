/*
 * Runs a segmentation network through ONNX Runtime and turns its output tensor into a grid of
 * class ids. loadDETRModel builds a DetrModel from the store's session, and run stretches an image
 * to the input size, infers, and hands a TensorView of the raw output to readClassGrid. That
 * reader trusts neither layout nor values: it checks strides, bounds and each number, and gives up
 * the whole grid on the first bad one. Failures are written to the console and returned as an
 * empty result.
 */
#include "EditingCore/SceneAnalysis/DetrSegmentation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include <onnxruntime_cxx_api.h>
#include <opencv2/imgproc.hpp>

#include "platform/ml/ModelStore.h"

namespace ovelmere::editing::QXSceneAnalysis {

namespace {

// Also serves to recognise the class axis in readClassGrid, which looks for an extent of exactly
// this size.
constexpr int64_t kClassCount = 201;
constexpr const char* kOutputName = "semanticPredictions";

float halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1f;
    uint32_t mantissa = half & 0x3ff;
    uint32_t bits = 0;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal halves are normal floats, so the mantissa is shifted until its leading bit
            // reaches 0x400 and the exponent is lowered to match. 0x0001 needs 10 shifts, giving
            // exponent field 103, that is 2^-24.
            int shift = 0;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                ++shift;
            }
            mantissa &= 0x3ff;
            bits = sign | uint32_t(127 - 15 - shift + 1) << 23 | mantissa << 13;
        }
    } else if (exponent == 0x1f) {
        // Infinity and NaN survive the conversion, which lets the isfinite checks in readClassGrid
        // reject them.
        bits = sign | 0x7f800000u | mantissa << 13;
    } else {
        // Rebiases the exponent from 15 to 127: 0x3C00 has exponent 15, which becomes 127 and
        // yields 1.0.
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The offset counts elements, not bytes, and is not checked here; the read lambda in readClassGrid
// checks it first.
double elementAt(const TensorView& tensor, int64_t offset)
{
    switch (tensor.elementType) {
    case TensorView::ElementType::float64: return static_cast<const double*>(tensor.data)[offset];
    case TensorView::ElementType::float32: return static_cast<const float*>(tensor.data)[offset];
    case TensorView::ElementType::float16: return halfToFloat(static_cast<const uint16_t*>(tensor.data)[offset]);
    case TensorView::ElementType::int32: return static_cast<const int32_t*>(tensor.data)[offset];
    case TensorView::ElementType::other: break;
    }
    return NAN;
}

std::vector<int64_t> contiguousStrides(const std::vector<int64_t>& shape)
{
    // Row-major strides with the last axis fastest: shape {1, 201, 28, 28} gives {157584, 784, 28,
    // 1}.
    std::vector<int64_t> strides(shape.size(), 1);
    for (size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = strides[i] * std::max<int64_t>(1, shape[i]);
    return strides;
}

}  // namespace

bool stridesAreValid(const std::vector<int64_t>& shape, const std::vector<int64_t>& strides,
                     const std::vector<size_t>& usedAxes, int64_t elementCount)
{
    for (size_t axis : usedAxes)
        if (strides[axis] < 1)
            return false;
    int64_t product = 1;
    for (int64_t extent : shape)
        if (__builtin_mul_overflow(product, extent, &product))
            return false;
    if (product != elementCount)
        return false;
    // Going from the smallest stride up, each axis must step over everything the previous one
    // spans, or two indices would share an element. For shape {2, 3}, strides {3, 1} pass with
    // largest offset 5 of 6 elements; {2, 1} fail because 2 is less than 3, and {4, 1} fail
    // because offset 6 is outside.
    std::vector<size_t> order = usedAxes;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return strides[a] < strides[b]; });
    int64_t required = 1;
    __int128 largest = 0;
    for (size_t axis : order) {
        if (strides[axis] < required)
            return false;
        required = strides[axis] * shape[axis];
        largest += __int128(shape[axis] - 1) * strides[axis];
    }
    return largest < elementCount;
}

std::optional<ClassGrid> readClassGrid(const TensorView& tensor)
{
    const auto& shape = tensor.shape;
    const auto& strides = tensor.strides;
    if (shape.size() != strides.size() || shape.size() < 2 || tensor.data == nullptr)
        return std::nullopt;
    if (std::any_of(shape.begin(), shape.end(), [](int64_t e) { return e < 1; }) ||
        std::any_of(strides.begin(), strides.end(), [](int64_t s) { return s < 0; }))
        return std::nullopt;
    if (tensor.elementType == TensorView::ElementType::other)
        return std::nullopt;
    // Axes of extent 1 are ignored, so a leading batch axis makes no difference and the number of
    // remaining axes decides between score volume and id map.
    std::vector<size_t> used;
    for (size_t axis = 0; axis < shape.size(); ++axis)
        if (shape[axis] > 1)
            used.push_back(axis);
    if (!stridesAreValid(shape, strides, used, tensor.elementCount))
        return std::nullopt;
    const auto read = [&](int64_t offset, double& value) {
        if (offset < 0 || offset >= tensor.elementCount)
            return false;
        value = elementAt(tensor, offset);
        return true;
    };
    std::vector<int32_t> ids;
    int64_t width = 0, height = 0;
    if (used.size() == 3) {
        std::vector<size_t> classAxes, spatial;
        // The class axis may stand anywhere; of the other two the earlier is taken as rows. If a
        // spatial side is also 201 the class axis is ambiguous and the tensor is refused.
        for (size_t axis : used)
            (shape[axis] == kClassCount ? classAxes : spatial).push_back(axis);
        if (classAxes.size() != 1)
            return std::nullopt;
        const int64_t classStride = strides[classAxes[0]];
        const int64_t rowStride = strides[spatial[0]], columnStride = strides[spatial[1]];
        height = shape[spatial[0]];
        width = shape[spatial[1]];
        ids.reserve(size_t(width * height));
        for (int64_t r = 0; r < height; ++r)
            for (int64_t c = 0; c < width; ++c) {
                double best = 0;
                int32_t bestClass = -1;
                for (int64_t k = 0; k < kClassCount; ++k) {
                    double score = 0;
                    if (!read(r * rowStride + c * columnStride + k * classStride, score) || !std::isfinite(score))
                        return std::nullopt;
                    // The bestClass < 0 test accepts the first score whatever its sign, so a cell
                    // with only negative scores still gets a class.
                    if (bestClass < 0 || score > best) {
                        best = score;
                        bestClass = int32_t(k);
                    }
                }
                ids.push_back(bestClass);
            }
    } else if (used.size() == 2) {
        const int64_t rowStride = strides[used[0]], columnStride = strides[used[1]];
        height = shape[used[0]];
        width = shape[used[1]];
        ids.reserve(size_t(width * height));
        for (int64_t r = 0; r < height; ++r)
            for (int64_t c = 0; c < width; ++c) {
                double value = 0;
                if (!read(r * rowStride + c * columnStride, value) || !std::isfinite(value))
                    return std::nullopt;
                // Ids may arrive as floats, so a small deviation is tolerated: 154.99995 becomes
                // 155, while 154.9 rejects the whole map.
                const double rounded = std::round(value);
                if (std::fabs(value - rounded) > 0.0001 || rounded < 0 || rounded > 200)
                    return std::nullopt;
                ids.push_back(int32_t(rounded));
            }
    } else {
        return std::nullopt;
    }
    return ClassGrid::validated(std::move(ids), width, height);
}

DetrModel::DetrModel(std::unique_ptr<Ort::Session> session) : m_session(std::move(session))
{
    Ort::AllocatorWithDefaultOptions allocator;
    // The allocated name is released at the end of this statement, so it has to be copied into the
    // member string.
    m_inputName = m_session->GetInputNameAllocated(0, allocator).get();
    for (size_t index = 0; index < m_session->GetOutputCount(); ++index)
        if (std::string_view(m_session->GetOutputNameAllocated(index, allocator).get()) == kOutputName)
            m_hasPredictions = true;
    // ONNX Runtime reports dynamic dimensions as non-positive values; those leave the default side
    // in place.
    const std::vector<int64_t> shape = m_session->GetInputTypeInfo(0).GetTensorTypeAndShapeInfo().GetShape();
    if (shape.size() == 4) {
        if (shape[2] > 0)
            m_inputHeight = shape[2];
        if (shape[3] > 0)
            m_inputWidth = shape[3];
    }
}

// Defined here because the header only forward-declares Ort::Session, and the unique_ptr needs the
// complete type to delete it.
DetrModel::~DetrModel() = default;

std::optional<ClassGrid> DetrModel::run(const SceneImage& image)
{
    if (!image.isValid())
        return std::nullopt;
    // A model without the output gives none, which is not a failed request.
    if (!m_hasPredictions) {
        writeConsoleLine("QXSceneAnalysis: DETR returned no valid semanticPredictions output");
        return std::nullopt;
    }
    // Wraps the pixels without copying, as tightly packed RGBA rows. The const_cast only satisfies
    // cv::Mat's constructor; the data is read, not written.
    const cv::Mat source(int(image.height), int(image.width), CV_8UC4, const_cast<uint8_t*>(image.rgba.data()));
    cv::Mat scaled;
    // Area averaging is chosen as soon as either side shrinks. The two sides are scaled
    // independently, so the aspect ratio is not kept.
    const bool shrinking = image.width > m_inputWidth || image.height > m_inputHeight;
    cv::resize(source, scaled, cv::Size(int(m_inputWidth), int(m_inputHeight)), 0, 0,
               shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    const size_t plane = size_t(m_inputWidth * m_inputHeight);
    // Converts interleaved bytes to three planes, red first, and drops alpha. Green of a pixel
    // lies one plane after its red, and byte 51 becomes 0.2.
    std::vector<float> input(3 * plane);
    for (int y = 0; y < scaled.rows; ++y) {
        const uint8_t* row = scaled.ptr<uint8_t>(y);
        for (int x = 0; x < scaled.cols; ++x) {
            const size_t at = size_t(y) * size_t(m_inputWidth) + size_t(x);
            for (size_t channel = 0; channel < 3; ++channel)
                input[channel * plane + at] = float(row[4 * x + int(channel)]) / 255.0f;
        }
    }
    const std::array<int64_t, 4> inputShape{1, 3, m_inputHeight, m_inputWidth};
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The tensor refers to the input vector instead of copying it, so the vector must stay alive
    // and unresized until Run returns.
    Ort::Value tensor =
        Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), inputShape.data(), inputShape.size());
    const char* inputNames[] = {m_inputName.c_str()};
    const char* outputNames[] = {kOutputName};
    std::vector<Ort::Value> outputs;
    try {
        outputs = m_session->Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 1);
    } catch (const Ort::Exception& error) {
        writeConsoleLine(std::string("QXSceneAnalysis: DETR request failed: ") + error.what());
        return std::nullopt;
    }
    std::optional<ClassGrid> grid;
    if (!outputs.empty() && outputs[0].IsTensor()) {
        const auto info = outputs[0].GetTensorTypeAndShapeInfo();
        // The view points into outputs[0]; readClassGrid copies the ids out before the outputs are
        // destroyed.
        TensorView view;
        view.shape = info.GetShape();
        view.strides = contiguousStrides(view.shape);
        view.elementCount = int64_t(info.GetElementCount());
        view.data = outputs[0].GetTensorRawData();
        switch (info.GetElementType()) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: view.elementType = TensorView::ElementType::float64; break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: view.elementType = TensorView::ElementType::float32; break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: view.elementType = TensorView::ElementType::float16; break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: view.elementType = TensorView::ElementType::int32; break;
        default: view.elementType = TensorView::ElementType::other; break;
        }
        grid = readClassGrid(view);
    }
    if (!grid)
        writeConsoleLine("QXSceneAnalysis: DETR returned no valid semanticPredictions output");
    return grid;
}

DetrModelLoad loadDETRModel(const platform::ModelStore& store)
{
    if (!store.has(kDetrModelResourceName)) {
        writeConsoleLine(std::string("QXSceneAnalysis: ") + kDetrModelMissingMessage);
        return {.failureMessage = kDetrModelMissingMessage};
    }
    platform::ModelLoadResult loaded = store.load(kDetrModelResourceName);
    std::string error = loaded.errorMessage;
    if (loaded.ok()) {
        // The DetrModel constructor queries the session and can throw. Its message then goes to
        // the console, while the caller receives only the fixed failure text.
        try {
            return {.model = std::make_shared<DetrModel>(std::move(loaded.session))};
        } catch (const Ort::Exception& failure) {
            error = failure.what();
        }
    }
    writeConsoleLine(std::string("QXSceneAnalysis: ") + kDetrModelNotLoadedMessage + " " + error);
    return {.failureMessage = kDetrModelNotLoadedMessage};
}

std::optional<ClassGrid> runDETR(const SceneImage& image, DetrModel& model, SceneAnalysisProgress* reporter)
{
    std::optional<ClassGrid> grid = model.run(image);
    if (reporter)
        reporter->complete(EditorSegmentationStep::detrInference);
    return grid;
}

}  // namespace ovelmere::editing::QXSceneAnalysis
