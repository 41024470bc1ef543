#include "platform/vision/FaceRectangleDetector.h"

#include <algorithm>
#include <array>

#include <opencv2/imgproc.hpp>

#include "platform/vision/BlazeFaceDecoder.h"

namespace ovelmere::platform {

namespace {

struct Letterbox {
    cv::Mat input;      // kInputSize square, RGB float in [-1, 1]
    double scale = 1;   // input pixels per image pixel
    double padX = 0;    // input pixels left of the image
    double padY = 0;    // input pixels above the image
};

// Fits the whole image into the model's square input, centred, padding with black.
Letterbox letterbox(const RgbImageView& image, int size)
{
    const int type = image.channels == 4 ? CV_8UC4 : CV_8UC3;
    const cv::Mat source(image.height, image.width, type, const_cast<uint8_t*>(image.pixels), image.bytesPerRow);
    cv::Mat rgb;
    if (image.channels == 4)
        cv::cvtColor(source, rgb, cv::COLOR_RGBA2RGB);
    else
        rgb = source;

    Letterbox result;
    result.scale = static_cast<double>(size) / std::max(image.width, image.height);
    const int width = std::max(1, static_cast<int>(std::lround(image.width * result.scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height * result.scale)));
    cv::Mat resized;
    cv::resize(rgb, resized, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    cv::Mat canvas(size, size, CV_8UC3, cv::Scalar(0, 0, 0));
    result.padX = (size - width) / 2;
    result.padY = (size - height) / 2;
    resized.copyTo(canvas(cv::Rect(static_cast<int>(result.padX), static_cast<int>(result.padY), width, height)));
    canvas.convertTo(result.input, CV_32FC3, 1.0 / 127.5, -1.0);
    return result;
}

}  // namespace

FaceRectangleDetector::FaceRectangleDetector(const ModelStore& models, float minConfidence)
    : m_models(models), m_minConfidence(minConfidence)
{
}

std::string FaceRectangleDetector::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool FaceRectangleDetector::ensureSession()
{
    if (m_session)
        return true;
    auto loaded = m_models.load(kModelResource);
    if (!loaded.ok()) {
        m_lastError = loaded.errorMessage;
        return false;
    }
    m_session = std::move(loaded.session);
    return true;
}

std::optional<std::vector<FaceObservation>> FaceRectangleDetector::detect(const RgbImageView& image)
{
    if (image.empty())
        return std::vector<FaceObservation>{};
    const Letterbox box = letterbox(image, kInputSize);

    std::lock_guard lock(m_mutex);
    if (!ensureSession())
        return std::nullopt;
    try {
        const std::array<int64_t, 4> shape{1, kInputSize, kInputSize, 3};
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        auto* data = const_cast<float*>(box.input.ptr<float>());
        Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, data, box.input.total() * 3, shape.data(), shape.size());
        const char* inputNames[] = {"input:0"};
        const char* outputNames[] = {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"};
        auto outputs = m_session->Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 4);

        // Scores and regressors come split by anchor layer: 512 then 384.
        std::vector<float> scores(outputs[0].GetTensorData<float>(), outputs[0].GetTensorData<float>() + 512);
        scores.insert(scores.end(), outputs[1].GetTensorData<float>(), outputs[1].GetTensorData<float>() + 384);
        std::vector<float> regressors(outputs[2].GetTensorData<float>(), outputs[2].GetTensorData<float>() + 512 * 16);
        regressors.insert(regressors.end(), outputs[3].GetTensorData<float>(), outputs[3].GetTensorData<float>() + 384 * 16);

        const BlazeFaceDecoder decoder(kInputSize);
        std::vector<FaceObservation> faces;
        for (const auto& found : decoder.decode(scores, regressors, m_minConfidence)) {
            // Model input coordinates (top-left origin) to image coordinates (lower-left origin).
            const double left = (found.xMin * kInputSize - box.padX) / box.scale / image.width;
            const double top = (found.yMin * kInputSize - box.padY) / box.scale / image.height;
            const double width = found.width * kInputSize / box.scale / image.width;
            const double height = found.height * kInputSize / box.scale / image.height;
            faces.push_back({{left, 1.0 - top - height, width, height}, found.score});
        }
        m_lastError.clear();
        return faces;
    } catch (const Ort::Exception& error) {
        m_lastError = std::string("Face detection failed: ") + error.what();
        return std::nullopt;
    }
}

}  // namespace ovelmere::platform
