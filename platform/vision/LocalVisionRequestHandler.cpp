/*
 * Answers a batch of vision requests on one image with local models and OpenCV. perform() borrows
 * a set of face detectors from a pool, walks through the requests in order and gives the set back
 * at the end. Face boxes are found at most once per call and shared by the rectangle and landmark
 * requests, while saliency and cat faces each work on a reduced copy of the image. Missing models
 * give empty answers; failures put the first message in the result's error, next to whatever was
 * already found.
 */
#include "platform/vision/LocalVisionRequestHandler.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/saliency.hpp>

namespace ovelmere::platform {

namespace {

// Below this edge the detectors have nothing to look at.
constexpr int kMinimumEdgePx = 8;
// Salient components smaller than this share of the image are noise.
constexpr double kMinimumSalientShare = 0.01;
// Applied after sorting by area, so the largest are the ones that remain.
constexpr size_t kMaximumSalientObjects = 10;
// The long edge the saliency map and the cat cascade work at; boxes are normalised, so a reduced
// copy gives the same regions.
constexpr int kAnalysisEdgePx = 320;

// The conversion writes to a new buffer, so callers may resize the result in place without
// touching the image's own pixels.
cv::Mat colourMat(const RgbImageView& image)
{
    const int type = image.channels == 4 ? CV_8UC4 : CV_8UC3;
    const cv::Mat source(image.height, image.width, type, const_cast<uint8_t*>(image.pixels), image.bytesPerRow);
    cv::Mat bgr;
    cv::cvtColor(source, bgr, image.channels == 4 ? cv::COLOR_RGBA2BGR : cv::COLOR_RGB2BGR);
    return bgr;
}

// A pixel rectangle (origin top left) as a normalised rectangle with its origin at the lower left.
VisionRect normalised(const cv::Rect& box, int width, int height)
{
    // The lower edge becomes y: a box at y 20, 30 high, in an image 100 high gives 1 - 50 / 100 =
    // 0.5.
    return {double(box.x) / width, 1.0 - double(box.y + box.height) / height, double(box.width) / width,
            double(box.height) / height};
}

// One classifier per thread and file: detectMultiScale keeps scratch state in the classifier.
cv::CascadeClassifier* cascadeFor(const std::filesystem::path& path)
{
    // Being per thread, the map needs no lock. It owns the classifiers, so the returned pointer
    // must not be freed or handed to another thread.
    thread_local std::unordered_map<std::string, std::unique_ptr<cv::CascadeClassifier>> loaded;
    auto found = loaded.find(path.string());
    if (found == loaded.end()) {
        auto classifier = std::make_unique<cv::CascadeClassifier>();
        // With an error code, is_regular_file reports a failed lookup as false instead of
        // throwing.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error) || !classifier->load(path.string()))
            classifier.reset();
        // A failed load is stored as null as well, so this thread does not try that path again and
        // catFaces() answers with an empty list.
        found = loaded.emplace(path.string(), std::move(classifier)).first;
    }
    return found->second.get();
}

std::vector<RecognizedObjectObservation> catFaces(const cv::Mat& bgr, const std::filesystem::path& cascadePath)
{
    cv::CascadeClassifier* cascade = cascadeFor(cascadePath);
    if (!cascade)
        return {};
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // Cat faces worth measuring are large: a reduced copy finds them at a fraction of the cost.
    const double reduction = std::min(1.0, double(kAnalysisEdgePx) / std::max(grey.cols, grey.rows));
    // The factor is capped at 1, so small images are never enlarged; 1280 × 960 gets 0.25 and
    // becomes 320 × 240.
    if (reduction < 1.0)
        cv::resize(grey, grey, cv::Size(), reduction, reduction, cv::INTER_AREA);
    // Evens out the contrast, so that dark or flat pictures suit the cascade better.
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> boxes;
    std::vector<int> levels;
    std::vector<double> weights;
    // Scales the smallest face sought with the picture: 320 × 240 gives 240 / 12 = 20 pixels, and
    // 12 is the floor.
    const int minEdge = std::max(12, std::min(grey.cols, grey.rows) / 12);
    // The final true asks for the stage weights from which the confidence is made.
    cascade->detectMultiScale(grey, boxes, levels, weights, 1.15, 3, 0, cv::Size(minEdge, minEdge), cv::Size(), true);
    std::vector<RecognizedObjectObservation> cats;
    for (size_t i = 0; i < boxes.size(); ++i) {
        // The last stage's weight, mapped into 0...1; a detection that passed every stage is at least even odds.
        const double weight = i < weights.size() ? weights[i] : 0.0;
        // A weight of 2 gives about 0.88; a missing, zero or negative weight gives 0.5.
        const float confidence = float(1.0 / (1.0 + std::exp(-std::max(weight, 0.0))));
        // The boxes are in pixels of the reduced copy, so they must be divided by its size, not
        // the original's.
        cats.push_back({normalised(boxes[i], grey.cols, grey.rows), {{"cat", confidence}}});
    }
    return cats;
}

}  // namespace

std::filesystem::path LocalVisionRequestHandler::defaultCascadeFolder()
{
    return "/usr/share/opencv4/haarcascades";
}

// The cascade file is not opened here but by the first animals request on each thread.
LocalVisionRequestHandler::LocalVisionRequestHandler(const ModelStore& models, std::filesystem::path cascadeFolder)
    : m_models(models), m_cascadePath(std::move(cascadeFolder) / kCatCascadeFile)
{
}

// A new set is made only when none is idle, so the pool grows to the largest number of
// simultaneous calls. Reused sets keep their loaded sessions, and since no two calls hold the same
// set, lastError() speaks of the call's own work.
std::unique_ptr<LocalVisionRequestHandler::Detectors> LocalVisionRequestHandler::takeDetectors()
{
    std::lock_guard lock(m_poolMutex);
    if (m_idle.empty())
        return std::make_unique<Detectors>(m_models);
    auto detectors = std::move(m_idle.back());
    m_idle.pop_back();
    return detectors;
}

// Has to follow each takeDetectors(), or the loaded sessions are lost to later calls.
void LocalVisionRequestHandler::giveBack(std::unique_ptr<Detectors> detectors)
{
    std::lock_guard lock(m_poolMutex);
    m_idle.push_back(std::move(detectors));
}

std::vector<VisionRect> LocalVisionRequestHandler::salientObjects(const RgbImageView& image)
{
    if (image.empty() || image.width < kMinimumEdgePx || image.height < kMinimumEdgePx)
        return {};
    cv::Mat bgr = colourMat(image);
    const double reduction = std::min(1.0, double(kAnalysisEdgePx) / std::max(image.width, image.height));
    if (reduction < 1.0)
        cv::resize(bgr, bgr, cv::Size(), reduction, reduction, cv::INTER_AREA);
    const int width = bgr.cols, height = bgr.rows;
    cv::Ptr<cv::saliency::StaticSaliencyFineGrained> saliency = cv::saliency::StaticSaliencyFineGrained::create();
    cv::Mat map;
    if (!saliency->computeSaliency(bgr, map) || map.empty())
        return {};
    cv::Mat map8;
    // Stretches the map over the full 8-bit range, from which Otsu's method picks the level that
    // parts salient pixels from the rest.
    cv::normalize(map, map8, 0, 255, cv::NORM_MINMAX, CV_8U);
    cv::Mat binary;
    const double level = cv::threshold(map8, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (level <= 0)
        return {};  // a flat map: nothing stands out
    // Joins the speckles of one object into one component.
    const int kernelEdge = std::max(3, std::min(width, height) / 32) | 1;
    // The kernel grows with the picture, and | 1 makes its edge odd so that it has a centre pixel:
    // 320 × 240 gives 7, 320 × 320 gives 10 | 1 = 11.
    cv::morphologyEx(binary, binary, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(kernelEdge, kernelEdge)));
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    struct Component {
        cv::Rect box;
        int area;
    };
    std::vector<Component> components;
    // At 320 × 240 this is 768 pixels, counted over the component itself and not its bounding box.
    const double minimumArea = kMinimumSalientShare * width * height;
    // Label 0 is the background, so objects start at 1.
    for (int label = 1; label < count; ++label) {
        const int area = stats.at<int>(label, cv::CC_STAT_AREA);
        if (area < minimumArea)
            continue;
        components.push_back({cv::Rect(stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
                                       stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT)),
                              area});
    }
    // Must come before the cut below; components of equal area keep their label order.
    std::stable_sort(components.begin(), components.end(),
                     [](const Component& a, const Component& b) { return a.area > b.area; });
    if (components.size() > kMaximumSalientObjects)
        components.resize(kMaximumSalientObjects);
    std::vector<VisionRect> boxes;
    for (const Component& component : components)
        boxes.push_back(normalised(component.box, width, height));
    return boxes;
}

VisionPerformResult LocalVisionRequestHandler::perform(const RgbImageView& image,
                                                       std::span<const VisionRequestKind> requests)
{
    VisionPerformResult performed;
    if (image.empty())
        return performed;
    const bool usable = image.width >= kMinimumEdgePx && image.height >= kMinimumEdgePx;
    std::unique_ptr<Detectors> detectors = takeDetectors();
    FaceRectangleDetector& faceDetector = detectors->faces;
    FaceLandmarkDetector& landmarkDetector = detectors->landmarks;
    // Faces are found once per call, for the rectangles and for the landmarks.
    std::optional<std::vector<FaceObservation>> faces;
    // Kept apart from faces so that a failed detection is remembered and not run again for the
    // next request.
    bool facesFailed = false;
    const auto findFaces = [&]() -> const std::vector<FaceObservation>* {
        if (!faces && !facesFailed) {
            // A tiny image or an absent model counts as no faces, not as an error.
            if (!usable || !m_models.has(FaceRectangleDetector::kModelResource))
                faces.emplace();
            else if (auto found = faceDetector.detect(image))
                faces = std::move(found);
            else
                facesFailed = true;
        }
        if (facesFailed) {
            // The first error stands; later ones do not replace it.
            if (!performed.error)
                performed.error = "Face detection failed: " + faceDetector.lastError();
            // Null means that detection failed, whereas an empty list means that it ran or was
            // skipped and there are no faces.
            return nullptr;
        }
        return &*faces;
    };
    try {
        for (VisionRequestKind kind : requests) {
            switch (kind) {
            case VisionRequestKind::faceRectangles:
                if (const auto* found = findFaces())
                    performed.results.faceRectangles = *found;
                break;
            case VisionRequestKind::faceLandmarks: {
                // Tested before findFaces(), so no face detection is spent on landmarks that
                // cannot be computed.
                if (!m_models.has(FaceLandmarkDetector::kModelResource))
                    break;
                const auto* found = findFaces();
                if (!found)
                    break;
                for (const FaceObservation& face : *found) {
                    auto points = landmarkDetector.detect(image, face.boundingBox);
                    if (!points) {
                        if (!performed.error)
                            performed.error = landmarkDetector.lastError();
                        // Leaves the loop over faces, not the switch; landmarks of earlier faces
                        // stay in the results.
                        break;
                    }
                    performed.results.faceLandmarks.push_back(FaceLandmarkDetector::observation(face, *points));
                }
                break;
            }
            case VisionRequestKind::saliency: {
                // salientObjects() checks the size itself, so usable is not consulted here. With
                // no boxes, no saliency observation is added at all.
                auto boxes = salientObjects(image);
                if (!boxes.empty())
                    performed.results.saliency.push_back({std::move(boxes)});
                break;
            }
            case VisionRequestKind::animals:
                if (usable)
                    performed.results.animals = catFaces(colourMat(image), m_cascadePath);
                break;
            case VisionRequestKind::faceCaptureQuality:
            case VisionRequestKind::foregroundInstanceMask:
            case VisionRequestKind::animalBodyPose:
            case VisionRequestKind::classification:
                break;  // no local model: nothing to answer
            }
        }
    } catch (const cv::Exception& error) {
        // The try surrounds the whole loop, so an OpenCV failure ends the remaining requests but
        // keeps the results gathered so far.
        if (!performed.error)
            performed.error = std::string("Image analysis failed: ") + error.what();
    }
    // Placed after the catch so that the set also returns to the pool when OpenCV has thrown.
    giveBack(std::move(detectors));
    return performed;
}

}  // namespace ovelmere::platform
