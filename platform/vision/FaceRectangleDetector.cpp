/*
 * Finds faces in two passes: one model proposes boxes over the whole image, and a second, if
 * installed, looks again at a crop around each. Both passes go through letterbox() and
 * runBlazeFace(), which fit the picture into a square input and decode the answer. detect() undoes
 * the letterbox to get image pixels, blends the two confidences to accept or drop a proposal, and
 * converts the survivors to normalised boxes with a lower-left origin. One mutex covers both
 * sessions and the last error.
 */
#include "platform/vision/FaceRectangleDetector.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/vision/BlazeFaceDecoder.h"

namespace ovelmere::platform {

namespace {

// Holds the model input with what is needed to undo the fit: image pixel = (input pixel - pad) /
// scale.
struct Letterbox {
    cv::Mat input;      // square, RGB float in [-1, 1]
    double scale = 1;   // input pixels per image pixel
    double padX = 0;    // input pixels left of the image
    double padY = 0;    // input pixels above the image
};

// Fits the whole RGB image into the model's square input, centred, padding with black.
Letterbox letterbox(const cv::Mat& rgb, int size)
{
    Letterbox result;
    // The longer side fills the input: 1000 × 500 at size 256 gives scale 0.256, a 256 × 128
    // picture and padY 64.
    result.scale = static_cast<double>(size) / std::max(rgb.cols, rgb.rows);
    // A very thin image could round to zero pixels, which cv::resize rejects; at least one is
    // kept.
    const int width = std::max(1, static_cast<int>(std::lround(rgb.cols * result.scale)));
    const int height = std::max(1, static_cast<int>(std::lround(rgb.rows * result.scale)));
    cv::Mat resized;
    cv::resize(rgb, resized, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    cv::Mat canvas(size, size, CV_8UC3, cv::Scalar(0, 0, 0));
    // Integer division keeps the pads whole, so the casts below lose nothing; an odd remainder
    // leaves the extra pixel on the right or bottom.
    result.padX = (size - width) / 2;
    result.padY = (size - height) / 2;
    resized.copyTo(canvas(cv::Rect(static_cast<int>(result.padX), static_cast<int>(result.padY), width, height)));
    // Maps 0 to -1 and 255 to 1, so the black padding becomes -1.
    canvas.convertTo(result.input, CV_32FC3, 1.0 / 127.5, -1.0);
    return result;
}

// Both BlazeFace models take one square RGB input and answer scores and regressors split by
// anchor layer: 512 then 384.
std::vector<BlazeFaceDecoder::Box> runBlazeFace(Ort::Session& session, const Letterbox& box, int size, float minScore)
{
    // Channels come last, as OpenCV stores them, so the pixels need no rearranging.
    const std::array<int64_t, 4> shape{1, size, size, 3};
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The tensor uses the letterbox's own memory, so box must live until the run is over; the
    // const_cast is there for CreateTensor's signature.
    auto* data = const_cast<float*>(box.input.ptr<float>());
    Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, data, box.input.total() * 3, shape.data(), shape.size());
    const char* inputNames[] = {"input:0"};
    const char* outputNames[] = {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"};
    auto outputs = session.Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 4);

    // Joined in the order in which BlazeFaceDecoder's constructor lays out its anchors, so that
    // one index means the same anchor in scores, regressors and anchors.
    std::vector<float> scores(outputs[0].GetTensorData<float>(), outputs[0].GetTensorData<float>() + 512);
    scores.insert(scores.end(), outputs[1].GetTensorData<float>(), outputs[1].GetTensorData<float>() + 384);
    std::vector<float> regressors(outputs[2].GetTensorData<float>(), outputs[2].GetTensorData<float>() + 512 * 16);
    regressors.insert(regressors.end(), outputs[3].GetTensorData<float>(), outputs[3].GetTensorData<float>() + 384 * 16);
    return BlazeFaceDecoder(size).decode(scores, regressors, minScore);
}

// The short-range model's best confidence for a face near the centre of a square crop of
// `side` image pixels around (centreX, centreY), 0 when it finds none; parts of the crop
// outside the image are black.
double confidenceUpClose(Ort::Session& verifier, const cv::Mat& rgb, double centreX, double centreY, double side)
{
    const int edge = std::max(1, static_cast<int>(std::lround(side)));
    // The crop may start at negative coordinates. With crop.x at -10 the visible part starts at 0
    // and is pasted 0 - (-10) = 10 pixels into the square.
    const cv::Rect crop(static_cast<int>(std::lround(centreX - side / 2)), static_cast<int>(std::lround(centreY - side / 2)),
                        edge, edge);
    const cv::Rect inside = crop & cv::Rect(0, 0, rgb.cols, rgb.rows);
    if (inside.empty())
        return 0;
    cv::Mat square(edge, edge, CV_8UC3, cv::Scalar(0, 0, 0));
    rgb(inside).copyTo(square(cv::Rect(inside.x - crop.x, inside.y - crop.y, inside.width, inside.height)));
    const int size = FaceRectangleDetector::kVerifierInputSize;
    double best = 0;
    // The threshold is low because a weak sighting should still count towards the blend in
    // detect() rather than read as 0.
    for (const BlazeFaceDecoder::Box& face : runBlazeFace(verifier, letterbox(square, size), size, 0.3f)) {
        // The crop is twice the proposal's longer side, so 0.25 of it is half that side: a face
        // centred farther away is taken for a neighbour and ignored.
        if (std::abs(face.xMin + face.width / 2 - 0.5) < 0.25 && std::abs(face.yMin + face.height / 2 - 0.5) < 0.25)
            best = std::max(best, static_cast<double>(face.score));
    }
    return best;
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

// The caller must hold m_mutex. An installed verifier that fails to load fails the detection
// instead of letting proposals through unchecked; the main session is kept, so the next call
// retries just the verifier.
bool FaceRectangleDetector::ensureSessions()
{
    if (!m_session) {
        auto loaded = m_models.load(kModelResource);
        if (!loaded.ok()) {
            m_lastError = loaded.errorMessage;
            return false;
        }
        m_session = std::move(loaded.session);
    }
    if (!m_verifier && m_models.has(kVerifierResource)) {
        auto loaded = m_models.load(kVerifierResource);
        if (!loaded.ok()) {
            m_lastError = loaded.errorMessage;
            return false;
        }
        m_verifier = std::move(loaded.session);
    }
    return true;
}

std::optional<std::vector<FaceObservation>> FaceRectangleDetector::detect(const RgbImageView& image)
{
    if (image.empty())
        return std::vector<FaceObservation>{};
    const int type = image.channels == 4 ? CV_8UC4 : CV_8UC3;
    const cv::Mat source(image.height, image.width, type, const_cast<uint8_t*>(image.pixels), image.bytesPerRow);
    cv::Mat rgb;
    // Three-channel input stays a view of the caller's pixels, which the code below only reads.
    if (image.channels == 4)
        cv::cvtColor(source, rgb, cv::COLOR_RGBA2RGB);
    else
        rgb = source;
    const Letterbox box = letterbox(rgb, kInputSize);

    // Held until return, because both models run and m_lastError is written under it.
    std::lock_guard lock(m_mutex);
    if (!ensureSessions())
        return std::nullopt;
    try {
        std::vector<FaceObservation> faces;
        for (const auto& found : runBlazeFace(*m_session, box, kInputSize, m_minConfidence)) {
            // Model input coordinates (top-left origin) to image pixels.
            const double left = (found.xMin * kInputSize - box.padX) / box.scale;
            // Undoes the letterbox: for the 1000 × 500 image, yMin 0.5 gives (128 - 64) / 0.256 =
            // 250 pixels.
            const double top = (found.yMin * kInputSize - box.padY) / box.scale;
            const double width = found.width * kInputSize / box.scale;
            const double height = found.height * kInputSize / box.scale;
            if (m_verifier) {
                const double upClose = confidenceUpClose(*m_verifier, rgb, left + width / 2, top + height / 2,
                                                         std::max(width, height) * kVerifierCropScale);
                // A proposal of 0.9 with 0.5 up close blends to 0.27 + 0.35 = 0.62 and is dropped;
                // 0.6 up close gives 0.69 and passes. With no face up close the blend cannot
                // exceed 0.3. The blend is not reported: the observation carries found.score,
                // which keeps the list in decode()'s descending order.
                if (kProposalWeight * found.score + (1 - kProposalWeight) * upClose < kMinCheckedScore)
                    continue;
            }
            // Normalised, origin lower left.
            faces.push_back({{left / image.width, 1.0 - (top + height) / image.height, width / image.width,
                              height / image.height},
                             found.score});
        }
        m_lastError.clear();
        return faces;
    } catch (const Ort::Exception& error) {
        m_lastError = std::string("Face detection failed: ") + error.what();
        return std::nullopt;
    }
}

}  // namespace ovelmere::platform
