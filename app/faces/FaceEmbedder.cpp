/*
 * Loads the face recognition model and turns a prepared crop into an embedding vector.
 * FaceModelLoadState guards the one session behind a mutex and limits repeated load attempts;
 * FaceEmbedder::load takes a shared hold on that session. From then on embedding() converts the
 * pixels to the model's input and predict() runs it, scales the output to length 1 and checks its
 * dimension. Failures come back as empty results or outcome kinds.
 */
#include "app/faces/FaceEmbedder.h"

#include <array>
#include <chrono>
#include <cmath>

#include <onnxruntime_cxx_api.h>

#include "app/faces/FaceTextUtilities.h"
#include "platform/log/Logger.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere::faces {
namespace {

constexpr int64_t kMaxStrikes = 3;
const std::array<float, 3> kMeanRGB{122.782f, 117.001f, 104.298f};

// The steady clock does not jump when the system time is set, so a back-off can neither be cut
// short nor stretched by it.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void logEmbedderMessage(const std::string& message)
{
    static const platform::Logger log(std::string(platform::kAppLogSubsystem), "FaceEmbedder");
    log.error(message);
}

}  // namespace

const FaceEmbeddingModelMetadata& faceEmbeddingModelMetadata()
{
    // inputSize and embeddingDimension are enforced below, while the normalization text merely
    // describes kMeanRGB and the pixel loop in embedding(); a change to either has to be made in
    // both places.
    static const FaceEmbeddingModelMetadata metadata{
        .modelName = "face-api faceRecognitionNet",
        .modelVersion = "1.7.15-onnx-fp32",
        .inputSize = 150,
        .colorOrder = "RGB",
        .normalization = "rgb_nchw_(value-mean_rgb(122.782,117.001,104.298))/255_then_output_l2",
        .embeddingDimension = 128,
    };
    return metadata;
}

// A run that worked can still be worthless: predict() lets an all-zero or non-finite output
// through, and it is turned down here by its norm or its values.
bool FaceEmbeddingOutcome::isUsable() const
{
    if (kind != Kind::embedded || !std::isfinite(norm) || norm <= 0)
        return false;
    for (float value : vector)
        if (!std::isfinite(value))
            return false;
    return true;
}

FaceModelLoadState::FaceModelLoadState(Environment environment)
    : m_environment(std::move(environment))
{
}

int64_t FaceModelLoadState::strikes() const
{
    std::lock_guard lock(m_mutex);
    return m_strikes;
}

std::shared_ptr<Ort::Session> FaceModelLoadState::load()
{
    // Held during the whole load, so threads arriving together wait and then share one session
    // instead of each loading the model.
    std::lock_guard lock(m_mutex);
    if (m_state == State::unavailable)
        return nullptr;
    if (m_state == State::loaded)
        return m_session;
    const double now = m_environment.uptimeSeconds ? m_environment.uptimeSeconds() : monotonicSeconds();
    if (m_strikes >= kMaxStrikes) {
        m_state = State::unavailable;
        return nullptr;
    }
    // Asking during the back-off yields nothing but costs no strike.
    if (now < m_nextAttempt)
        return nullptr;
    const auto log = [this](const std::string& message) {
        if (m_environment.log)
            m_environment.log(message);
        else
            logEmbedderMessage(message);
    };
    // One thread per run: the embedding lanes already keep the processors busy.
    const platform::ModelStore store(m_environment.modelsFolder, 1);
    if (!store.has(m_environment.resourceName)) {
        // A missing file is final at once, without the retries a failed load gets; the strikes are
        // set to the limit so that strikes() agrees with the state.
        m_strikes = kMaxStrikes;
        m_nextAttempt = now;
        m_state = State::unavailable;
        log("[face embedder] Face recognition model resource missing from the models folder — face embedding is "
            "unavailable for this run.");
        return nullptr;
    }
    std::string error;
    // A non-empty text from this hook counts as the load's error and the store is not asked; no
    // value or an empty text lets the real load go ahead.
    if (m_environment.loadFailure) {
        if (auto forced = m_environment.loadFailure())
            error = *forced;
    }
    if (error.empty()) {
        platform::ModelLoadResult loaded = store.load(m_environment.resourceName);
        if (loaded.ok()) {
            m_strikes = 0;
            m_nextAttempt = 0;
            m_session = std::shared_ptr<Ort::Session>(std::move(loaded.session));
            m_state = State::loaded;
            return m_session;
        }
        error = loaded.errorMessage;
    }
    m_strikes = std::max<int64_t>(m_strikes, 0) + 1;
    // A first failure at second 100 allows the next attempt at 110; if that one fails at 110, the
    // last is due at 140. A third failure ends the attempts.
    const double backOff = m_strikes == 1 ? 10 : 30;
    m_nextAttempt = m_strikes < kMaxStrikes ? now + backOff : now;
    if (m_strikes < kMaxStrikes) {
        log("[face embedder] Face recognition model load failed (strike " + std::to_string(m_strikes) + " of "
            + std::to_string(kMaxStrikes) + ", retrying after " + durationText(backOff) + "): " + error);
    } else {
        m_state = State::unavailable;
        log("[face embedder] Face recognition model load failed " + std::to_string(m_strikes) + " times (last error: "
            + error + ") — face embedding is now unavailable for the rest of this run.");
    }
    return nullptr;
}

FaceModelLoadState& sharedFaceModelLoadState()
{
    // One state for the process, so all callers share the session as well as the strikes.
    static FaceModelLoadState state({.modelsFolder = platform::modelsFolderBesideProgram()});
    return state;
}

std::optional<FaceEmbedder> FaceEmbedder::load(FaceModelLoadState& state)
{
    std::shared_ptr<Ort::Session> session = state.load();
    // No embedder can mean a back-off still running or a model given up for good; the caller is
    // not told which.
    if (!session)
        return std::nullopt;
    return FaceEmbedder(std::move(session));
}

FaceEmbeddingOutcome FaceEmbedder::embedding(const QImage& crop) const
{
    const int64_t side = metadata().inputSize;
    // Nothing is scaled here. A crop from prepareFaceCrop fits when it was asked for a side of 150
    // and the redraw succeeded.
    if (crop.isNull() || crop.width() != side || crop.height() != side)
        return {.kind = FaceEmbeddingOutcome::Kind::inputRejected};
    // This format has the bytes in the order red, green, blue, alpha on every platform, which the
    // channel index below relies on.
    const QImage pixels = crop.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (pixels.isNull())
        return {.kind = FaceEmbeddingOutcome::Kind::inputRejected};
    const size_t plane = size_t(side) * size_t(side);
    std::vector<float> input(plane * 3);
    for (int y = 0; y < side; ++y) {
        const uchar* row = pixels.constScanLine(y);
        for (int x = 0; x < side; ++x) {
            const size_t p = size_t(y) * size_t(side) + size_t(x);
            // The colours go into three separate planes of 22,500 values. The pixel at x 2, y 1
            // has p = 152, so its red goes to 152, green to 22,652 and blue to 45,152. A red of
            // 255 becomes about 0.52.
            for (size_t c = 0; c < 3; ++c)
                input[c * plane + p] = (float(row[x * 4 + int(c)]) - kMeanRGB[c]) / 255.0f;
        }
    }
    std::optional<std::vector<float>> vector = predict(std::move(input));
    if (!vector)
        return {.kind = FaceEmbeddingOutcome::Kind::modelFailed};
    // The vector has already been scaled, so this comes out near 1, or at zero or non-finite for
    // an output predict() left alone.
    double sum = 0;
    for (float value : *vector)
        sum += double(value * value);
    return {.kind = FaceEmbeddingOutcome::Kind::embedded, .vector = std::move(*vector), .norm = std::sqrt(sum)};
}

// The zeros go in as model input, past the colour normalisation. Any output of the right type and
// dimension counts as an answer, even an all-zero one.
bool FaceEmbedder::answersZeroInput() const
{
    const auto side = size_t(metadata().inputSize);
    return predict(std::vector<float>(3 * side * side, 0.0f)).has_value();
}

std::optional<std::vector<float>> FaceEmbedder::predict(std::vector<float> input) const
{
    std::vector<float> output;
    try {
        const auto side = metadata().inputSize;
        const std::array<int64_t, 4> shape{1, 3, side, side};
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        // The tensor uses the memory of `input` without copying it, so the vector must stay alive
        // and unchanged until Run returns.
        Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
        const char* inputNames[] = {"data"};
        const char* outputNames[] = {"embedding"};
        auto outputs = m_session->Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 1);
        if (outputs.empty() || !outputs[0].IsTensor())
            return std::nullopt;
        const auto info = outputs[0].GetTensorTypeAndShapeInfo();
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            return std::nullopt;
        const float* values = outputs[0].GetTensorData<float>();
        // Copied out because the output tensors are released at the end of this block.
        output.assign(values, values + info.GetElementCount());
    } catch (const Ort::Exception&) {
        // Errors thrown by the runtime, such as an input name the model does not have, end here as
        // an empty result and do not reach the caller.
        return std::nullopt;
    }
    double sum = 0;
    for (float value : output)
        sum += double(value * value);
    const double norm = std::sqrt(sum);
    // An all-zero or non-finite output comes back unchanged; callers decide what it is worth.
    if (norm > 0 && std::isfinite(norm))
        for (float& value : output)
            value /= float(norm);
    if (int64_t(output.size()) != metadata().embeddingDimension)
        return std::nullopt;
    return output;
}

}  // namespace ovelmere::faces
