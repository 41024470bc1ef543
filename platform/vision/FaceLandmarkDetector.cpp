/*
 * Finds landmark points inside a known face box and groups them into eye, nose and lip regions.
 * detect() crops the face, pads it to a square, runs the net and maps its answers back through the
 * same padding and crop to box coordinates. The caller then hands those points to observation(),
 * which needs no session and can run without the detector. The mutex guards the lazily loaded
 * session and the last error, which detect() and lastError() share.
 */
#include "platform/vision/FaceLandmarkDetector.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ovelmere::platform {

namespace {

// The net's own input normalisation: RGB minus this mean, divided by 255.
constexpr float kMeanRgb[3] = {122.782F, 117.001F, 104.298F};

// Copies points first to last, both included; the caller must make sure that last is a valid
// index.
FaceLandmarkRegion region(const std::vector<VisionPoint>& points, int first, int last)
{
    FaceLandmarkRegion made;
    for (int i = first; i <= last; ++i)
        made.points.push_back(points[size_t(i)]);
    return made;
}

// An eye's six contour points (corner, two upper, corner, two lower), turned about their mean
// so that the line through the corners is level: a tilted head then keeps the eye's height
// and width apart, as the openness measure (height over width of the points) expects.
FaceLandmarkRegion levelledEye(const std::vector<VisionPoint>& points, int first)
{
    FaceLandmarkRegion eye = region(points, first, first + 5);
    // These refer into eye.points, so the angle has to be taken before the last loop overwrites
    // the points.
    const VisionPoint& outer = eye.points[0];
    const VisionPoint& inner = eye.points[3];
    const double angle = std::atan2(inner.y - outer.y, inner.x - outer.x);
    // Turns to the nearer level direction so the eye never ends upside down: a line at 10° is
    // turned by -10° to 0°, one at 170° by 10° to 180°.
    const double turn = std::abs(angle) > M_PI / 2 ? M_PI - angle : -angle;
    double cx = 0, cy = 0;
    for (const auto& p : eye.points) {
        cx += p.x;
        cy += p.y;
    }
    cx /= double(eye.points.size());
    cy /= double(eye.points.size());
    const double c = std::cos(turn), s = std::sin(turn);
    for (auto& p : eye.points) {
        const double dx = p.x - cx, dy = p.y - cy;
        p = {cx + dx * c - dy * s, cy + dx * s + dy * c};
    }
    return eye;
}

}  // namespace

FaceLandmarkDetector::FaceLandmarkDetector(const ModelStore& models) : m_models(models) {}

std::string FaceLandmarkDetector::lastError() const
{
    // The same mutex is held while the net runs, so this waits for a detection in progress.
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

// The caller must hold m_mutex. A failed load leaves m_session empty, so the next detection tries
// again.
bool FaceLandmarkDetector::ensureSession()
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

std::optional<std::vector<VisionPoint>> FaceLandmarkDetector::detect(const RgbImageView& image, const VisionRect& face)
{
    if (image.empty())
        return std::nullopt;
    // The face box in pixels (origin top left), clipped to the image.
    const double left = face.x * image.width;
    // Flips the lower-left origin: y 0.25 and height 0.5 in an image 400 pixels high give (1 -
    // 0.25 - 0.5) × 400 = 100.
    const double top = (1.0 - face.y - face.height) * image.height;
    const cv::Rect box = cv::Rect(int(std::floor(left)), int(std::floor(top)), int(std::ceil(face.width * image.width)),
                                  int(std::ceil(face.height * image.height)))
        & cv::Rect(0, 0, image.width, image.height);
    // Also catches a box wholly outside the image, whose intersection is empty. No model has been
    // touched yet, and m_lastError stays as it was.
    if (box.width < 2 || box.height < 2)
        return std::nullopt;
    const int type = image.channels == 4 ? CV_8UC4 : CV_8UC3;
    // Wraps the caller's pixels without copying them; both branches below write to a new buffer,
    // so the const_cast never leads to a write.
    const cv::Mat source(image.height, image.width, type, const_cast<uint8_t*>(image.pixels), image.bytesPerRow);
    cv::Mat rgb;
    if (image.channels == 4)
        cv::cvtColor(source(box), rgb, cv::COLOR_RGBA2RGB);
    else
        rgb = source(box).clone();
    // Padded to a square around its centre, as the net was trained, then scaled to its input.
    const int side = std::max(box.width, box.height);
    // A 100 × 60 box gives side 100, padX 0 and padY 20; the same values are subtracted again when
    // the points are mapped back.
    const int padX = (side - box.width) / 2, padY = (side - box.height) / 2;
    cv::Mat square(side, side, CV_8UC3, cv::Scalar(0, 0, 0));
    rgb.copyTo(square(cv::Rect(padX, padY, box.width, box.height)));
    cv::Mat scaled;
    cv::resize(square, scaled, cv::Size(kInputSize, kInputSize), 0, 0, cv::INTER_LINEAR);
    std::vector<float> input(size_t(3) * kInputSize * kInputSize);
    for (int y = 0; y < kInputSize; ++y)
        for (int x = 0; x < kInputSize; ++x) {
            const cv::Vec3b& pixel = scaled.at<cv::Vec3b>(y, x);
            // OpenCV interleaves the channels while the net takes one plane after another: channel
            // 1 at y 2, x 3 goes to 12544 + 2 × 112 + 3 = 12771.
            for (int c = 0; c < 3; ++c)
                input[size_t(c) * kInputSize * kInputSize + size_t(y) * kInputSize + size_t(x)] =
                    (float(pixel[c]) - kMeanRgb[c]) / 255.0F;
        }

    // Taken after the image work, so that concurrent callers wait only for the session and the
    // error text.
    std::lock_guard lock(m_mutex);
    if (!ensureSession())
        return std::nullopt;
    try {
        const std::array<int64_t, 4> shape{1, 3, kInputSize, kInputSize};
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        // The tensor refers to input's memory rather than copying it, so input must outlive the
        // run.
        Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
        const char* inputNames[] = {"input"};
        const char* outputNames[] = {"landmarks"};
        auto outputs = m_session->Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 1);
        const float* values = outputs[0].GetTensorData<float>();
        std::vector<VisionPoint> points;
        for (int i = 0; i < kPointCount; ++i) {
            // Input square (0 to 1, y down) to image pixels, then to the face box (y up).
            const double x = box.x + values[2 * i] * side - padX;
            // With box.y 30, side 100 and padY 20, a value of 0.5 lands at 30 + 50 - 20 = 60.
            const double y = box.y + values[2 * i + 1] * side - padY;
            // Measured against the face as passed in, not the clipped and rounded box, so points
            // can fall outside 0 to 1.
            const double faceLeft = face.x * image.width, faceWidth = face.width * image.width;
            const double faceTop = (1.0 - face.y - face.height) * image.height, faceHeight = face.height * image.height;
            points.push_back({(x - faceLeft) / faceWidth, 1.0 - (y - faceTop) / faceHeight});
        }
        m_lastError.clear();
        return points;
    } catch (const Ort::Exception& error) {
        m_lastError = std::string("Face landmark detection failed: ") + error.what();
        return std::nullopt;
    }
}

FaceLandmarksObservation FaceLandmarkDetector::observation(const FaceObservation& face,
                                                           const std::vector<VisionPoint>& points)
{
    // With the wrong number of points the result carries just the box and confidence, which also
    // keeps the fixed indices below in range.
    FaceLandmarksObservation made{.boundingBox = face.boundingBox, .confidence = face.confidence};
    if (points.size() != size_t(kPointCount))
        return made;
    // Points 0 to 26, the jaw and brows, go into no region.
    made.leftEye = levelledEye(points, 36);
    made.rightEye = levelledEye(points, 42);
    made.nose = region(points, 27, 35);
    made.outerLips = region(points, 48, 59);
    made.innerLips = region(points, 60, 67);
    return made;
}

}  // namespace ovelmere::platform
