/*
 * Turns the results of one photo's image analysis requests into focus scores, face details and
 * keywords. enrichWithVision runs the requests, collects their output in one VisionResults, and
 * hands that with the grey raster to a set of independent detectors. Those detectors map
 * normalised boxes to raster pixels, mostly through expandedRegion, and reduce them to one
 * sharpness value, mostly through subjectSharpness. No state is kept between calls, and a value
 * that could not be measured travels as an empty optional rather than as zero. The boxes come from
 * the image and the sharpness from the raster, so both must show the same picture with the same
 * framing.
 */
#include "app/culling/SubjectAnalysis.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>

namespace ovelmere::SubjectAnalysis {

namespace {

using platform::VisionRequestKind;
using platform::VisionRect;

// Both the joint call and the one-by-one fallback follow this order, so it also decides which
// failure is reported first. A kind added here needs a case in takeResults, or its results would
// be lost in the fallback.
constexpr std::array kRequestOrder = {
    VisionRequestKind::faceRectangles, VisionRequestKind::faceCaptureQuality, VisionRequestKind::faceLandmarks,
    VisionRequestKind::animals,        VisionRequestKind::foregroundInstanceMask, VisionRequestKind::saliency,
    VisionRequestKind::animalBodyPose, VisionRequestKind::classification,
};

constexpr double kMinimumRegionEdgePx = 48;
constexpr size_t kMaximumRegions = 8;
// Scores strictly between the two thresholds are undecided: a mean of 0.14 is counted neither as
// open nor as a blink. blinkRisk divides by the difference of the two, so they must stay apart,
// with this one the larger.
constexpr double kEyesOpenThreshold = 0.16;
constexpr double kBlinkThreshold = 0.12;
constexpr double kFaceExpansion = 0.15;
constexpr double kAnimalExpansion = 0.12;
constexpr double kSaliencyExpansion = 0.08;
// The three confidence limits are inclusive: a value exactly at the limit is accepted.
constexpr float kAnimalConfidence = 0.25F;
constexpr float kPoseJointConfidence = 0.3F;
constexpr float kSceneConfidence = 0.55F;
constexpr size_t kSceneLabels = 5;
constexpr size_t kMaximumKeywordLength = 80;

// Copies the results of the one request `kind` from `from` into `into`.
void takeResults(platform::VisionResults& into, platform::VisionResults& from, VisionRequestKind kind)
{
    // Only the field that belongs to the request is moved, so results already gathered from
    // earlier single requests are not overwritten by empty ones.
    switch (kind) {
    case VisionRequestKind::faceRectangles: into.faceRectangles = std::move(from.faceRectangles); break;
    case VisionRequestKind::faceCaptureQuality: into.faceCaptureQuality = std::move(from.faceCaptureQuality); break;
    case VisionRequestKind::faceLandmarks: into.faceLandmarks = std::move(from.faceLandmarks); break;
    case VisionRequestKind::animals: into.animals = std::move(from.animals); break;
    case VisionRequestKind::foregroundInstanceMask:
        into.foregroundInstances = std::move(from.foregroundInstances);
        break;
    case VisionRequestKind::saliency: into.saliency = std::move(from.saliency); break;
    case VisionRequestKind::animalBodyPose: into.animalBodyPoses = std::move(from.animalBodyPoses); break;
    case VisionRequestKind::classification: into.classifications = std::move(from.classifications); break;
    }
}

// An empty result means that the region gave no value; subjectSharpness then leaves the region out
// instead of counting it as zero.
std::optional<double> measure(const editing::FocusRect& region, const GreyRaster& raster)
{
    return editing::FocusPixelMath::laplacianVariance(raster.pixels, raster.width, raster.height, region);
}

// The best IoU above 0.5; of equal ones the earlier.
template <typename Observation>
const Observation* bestMatch(const VisionRect& face, const std::vector<Observation>& candidates)
{
    // The returned pointer points into `candidates` and is valid only as long as that vector is
    // unchanged. Null means that no candidate overlapped by more than half; exactly 0.5 is not a
    // match.
    const Observation* best = nullptr;
    double bestOverlap = 0.5;
    for (const Observation& candidate : candidates) {
        const double overlap = platform::intersectionOverUnion(face, candidate.boundingBox);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = &candidate;
        }
    }
    return best;
}

std::optional<platform::VisionPoint> meanPoint(const std::optional<platform::FaceLandmarkRegion>& region,
                                               const VisionRect& box)
{
    if (!region || region->points.empty())
        return std::nullopt;
    double x = 0, y = 0;
    for (const auto& point : region->points) {
        x += box.x + point.x * box.width;
        y += box.y + point.y * box.height;
    }
    const double n = double(region->points.size());
    return platform::VisionPoint{x / n, y / n};
}

// Joins the separate request results for one face by box overlap, since each request reports its
// own boxes. Whatever finds no match leaves its draft fields at their defaults.
FaceObservationDraft faceDraft(size_t index, const platform::FaceObservation& face,
                               const platform::VisionResults& results, const GreyRaster& raster)
{
    FaceObservationDraft draft;
    draft.faceIndex = uint32_t(std::min<size_t>(index, std::numeric_limits<uint32_t>::max()));
    draft.boundingBoxX = face.boundingBox.x;
    draft.boundingBoxY = face.boundingBox.y;
    draft.boundingBoxWidth = face.boundingBox.width;
    draft.boundingBoxHeight = face.boundingBox.height;
    draft.detectionConfidence = face.confidence;
    if (const auto* quality = bestMatch(face.boundingBox, results.faceCaptureQuality); quality
        && quality->faceCaptureQuality)
        draft.faceCaptureQuality = *quality->faceCaptureQuality;
    // Measured directly, without the minimum edge that subjectSharpness demands, so a small face
    // can have its own score while the photo's face score stays empty.
    draft.faceFocusScore = measure(expandedRegion(face.boundingBox, kFaceExpansion, raster.width, raster.height), raster);
    const auto* landmarks = bestMatch(face.boundingBox, results.faceLandmarks);
    if (!landmarks)
        return draft;
    draft.leftEyeOpenScore = eyeOpenness(landmarks->leftEye);
    draft.rightEyeOpenScore = eyeOpenness(landmarks->rightEye);
    // With only one measurable eye, that eye stands for both. The photo-wide counts in detectFaces
    // are stricter and skip such a face.
    if (draft.leftEyeOpenScore && draft.rightEyeOpenScore)
        draft.eyesOpenScore = (*draft.leftEyeOpenScore + *draft.rightEyeOpenScore) / 2;
    else
        draft.eyesOpenScore = draft.leftEyeOpenScore ? draft.leftEyeOpenScore : draft.rightEyeOpenScore;
    draft.blinkRiskScore = blinkRisk(draft.eyesOpenScore);
    // The points are relative to the box of the landmark observation, which may differ slightly
    // from the face rectangle, so this box must be used to convert them.
    const VisionRect& box = landmarks->boundingBox;
    if (auto point = meanPoint(landmarks->leftEye, box)) {
        draft.leftEyeX = point->x;
        draft.leftEyeY = point->y;
    }
    if (auto point = meanPoint(landmarks->rightEye, box)) {
        draft.rightEyeX = point->x;
        draft.rightEyeY = point->y;
    }
    if (auto point = meanPoint(landmarks->nose, box)) {
        draft.noseX = point->x;
        draft.noseY = point->y;
    }
    // The inner lips are used only when the outer lips are absent altogether.
    const auto& lips = landmarks->outerLips ? landmarks->outerLips : landmarks->innerLips;
    if (lips && !lips->points.empty()) {
        // The mouth corners are the points with the smallest and largest x, so left and right are
        // meant as seen in the image. Of equal x the earlier point wins.
        const platform::VisionPoint* left = &lips->points.front();
        const platform::VisionPoint* right = &lips->points.front();
        for (const auto& point : lips->points) {
            if (point.x < left->x)
                left = &point;
            if (point.x > right->x)
                right = &point;
        }
        draft.mouthLeftX = box.x + left->x * box.width;
        draft.mouthLeftY = box.y + left->y * box.height;
        draft.mouthRightX = box.x + right->x * box.width;
        draft.mouthRightY = box.y + right->y * box.height;
    }
    return draft;
}

FaceDetection detectFaces(const platform::VisionResults& results, const GreyRaster& raster)
{
    FaceDetection faces;
    // Without faces the eye counts are a definite 0. With faces but no landmarks that show both
    // eyes they stay empty, which means unknown.
    if (results.faceRectangles.empty()) {
        faces.eyesOpenCount = 0;
        faces.blinkRiskCount = 0;
        return faces;
    }
    faces.count = int32_t(std::min<size_t>(results.faceRectangles.size(), std::numeric_limits<int32_t>::max()));
    std::vector<editing::FocusRect> regions;
    for (const auto& face : results.faceRectangles)
        regions.push_back(expandedRegion(face.boundingBox, kFaceExpansion, raster.width, raster.height));
    faces.score = subjectSharpness(regions, raster);

    // The quality figures and the eye counts below run over all observations of their requests,
    // without matching them to face rectangles. Non-finite qualities are dropped first, because
    // one of them would spoil the average and the ordering.
    std::vector<double> qualities;
    for (const auto& observation : results.faceCaptureQuality)
        if (observation.faceCaptureQuality && std::isfinite(*observation.faceCaptureQuality))
            qualities.push_back(*observation.faceCaptureQuality);
    if (!qualities.empty()) {
        faces.qualityBest = *std::max_element(qualities.begin(), qualities.end());
        faces.qualityMin = *std::min_element(qualities.begin(), qualities.end());
        double sum = 0;
        for (double quality : qualities)
            sum += quality;
        faces.qualityAverage = sum / double(qualities.size());
    }

    int32_t open = 0, blink = 0;
    bool measured = false;
    for (const auto& landmarks : results.faceLandmarks) {
        const auto left = eyeOpenness(landmarks.leftEye);
        const auto right = eyeOpenness(landmarks.rightEye);
        if (!left || !right)
            continue;
        measured = true;
        const double mean = (*left + *right) / 2;
        if (mean >= kEyesOpenThreshold)
            ++open;
        else if (mean <= kBlinkThreshold)
            ++blink;
    }
    if (measured) {
        faces.eyesOpenCount = open;
        faces.blinkRiskCount = blink;
    }
    for (size_t index = 0; index < results.faceRectangles.size(); ++index)
        faces.observations.push_back(faceDraft(index, results.faceRectangles[index], results, raster));
    return faces;
}

AnimalDetection detectAnimals(const platform::VisionResults& results, const GreyRaster& raster)
{
    AnimalDetection animals;
    std::vector<std::string> labels;
    std::vector<editing::FocusRect> regions;
    for (const auto& observation : results.animals) {
        // An observation adds at most one region, even when several of its labels qualify;
        // repeated labels are reduced later by normalizedKeywords.
        bool recognised = false;
        for (const auto& label : observation.labels) {
            std::string lowered = label.identifier;
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if ((lowered == "dog" || lowered == "cat") && label.confidence >= kAnimalConfidence) {
                labels.push_back(lowered);
                recognised = true;
            }
        }
        if (recognised)
            regions.push_back(expandedRegion(observation.boundingBox, kAnimalExpansion, raster.width, raster.height));
    }
    animals.score = subjectSharpness(regions, raster);
    animals.keywords = normalizedKeywords(labels);
    return animals;
}

std::optional<double> foregroundScore(const platform::VisionResults& results, const GreyRaster& raster)
{
    if (results.foregroundInstances.empty())
        return std::nullopt;
    // Only the first instance is scored. Its bounds go straight to the measurement, so the minimum
    // edge of subjectSharpness does not apply here.
    const auto& mask = results.foregroundInstances.front();
    // A mask shorter than its size says is not read at all.
    if (mask.mask.size() < size_t(std::max(mask.width, 0)) * size_t(std::max(mask.height, 0)))
        return std::nullopt;
    const auto bounds = editing::FocusPixelMath::maskBounds(
        {mask.mask.data(), mask.width, mask.height, size_t(std::max(mask.width, 0))}, raster.width, raster.height);
    if (!bounds)
        return std::nullopt;
    return measure(*bounds, raster);
}

std::optional<double> saliencyScore(const platform::VisionResults& results, const GreyRaster& raster)
{
    if (results.saliency.empty() || results.saliency.front().salientObjects.empty())
        return std::nullopt;
    std::vector<editing::FocusRect> regions;
    for (const auto& box : results.saliency.front().salientObjects)
        regions.push_back(expandedRegion(box, kSaliencyExpansion, raster.width, raster.height));
    return subjectSharpness(regions, raster);
}

// Builds one head region per animal from its confident head joints. The joint positions have their
// origin at the lower left, so y is flipped to match the raster's rows from the top.
std::optional<double> animalPoseScore(const platform::VisionResults& results, const GreyRaster& raster)
{
    static const std::set<std::string> kHeadJoints = {
        "left_eye", "right_eye", "nose", "left_ear_top", "right_ear_top", "left_ear_middle", "right_ear_middle",
        "left_ear_bottom", "right_ear_bottom"};
    std::vector<editing::FocusRect> regions;
    for (const auto& pose : results.animalBodyPoses) {
        std::vector<platform::VisionPoint> points;
        for (const auto& joint : pose.joints)
            if (kHeadJoints.contains(joint.name) && joint.confidence >= kPoseJointConfidence)
                points.push_back({joint.location.x * raster.width, (1 - joint.location.y) * raster.height});
        // A single joint says nothing about the size of the head, so at least two are required.
        if (points.size() < 2)
            continue;
        double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
        for (const auto& point : points) {
            minX = std::min(minX, point.x);
            maxX = std::max(maxX, point.x);
            minY = std::min(minY, point.y);
            maxY = std::max(maxY, point.y);
        }
        // The span is at least 64 pixels, and 0.75 of it is taken on each side of the centre.
        // Joints at x 100 and 120 give span 64 and centre 110, so the region runs from 62 to 158.
        // Those 96 pixels stay above the 48-pixel minimum unless clipping at the raster's edge
        // cuts them down.
        const double spanX = std::max(maxX - minX, 64.0);
        const double spanY = std::max(maxY - minY, 64.0);
        const double centreX = (minX + maxX) / 2, centreY = (minY + maxY) / 2;
        const double left = std::max(std::floor(centreX - 0.75 * spanX), 0.0);
        const double top = std::max(std::floor(centreY - 0.75 * spanY), 0.0);
        const double right = std::min(std::ceil(centreX + 0.75 * spanX), double(raster.width));
        const double bottom = std::min(std::ceil(centreY + 0.75 * spanY), double(raster.height));
        // Joints far outside the raster can put the clipped right edge before the left one; the
        // size then becomes 0 and subjectSharpness drops the region.
        regions.push_back({left, top, std::max(right - left, 0.0), std::max(bottom - top, 0.0)});
    }
    return subjectSharpness(regions, raster);
}

std::vector<std::string> sceneKeywords(const platform::VisionResults& results)
{
    std::vector<std::string> labels;
    size_t taken = 0;
    for (const auto& observation : results.classifications) {
        if (observation.confidence < kSceneConfidence)
            continue;
        // The first five confident labels are taken in the order they arrive; nothing is sorted
        // here. A label uses up its place even if cleaning leaves nothing of it or it repeats an
        // earlier one.
        if (taken++ >= kSceneLabels)
            break;
        auto cleaned = normalizedKeywords({observation.identifier});
        if (!cleaned.empty())
            labels.push_back(cleaned.front());
    }
    return normalizedKeywords(labels);
}

// Counts UTF-8 characters by skipping continuation bytes, which have the form 10xxxxxx. An "é"
// stored in two bytes counts once, so the keyword limit is in characters, not bytes.
size_t codePointCount(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

}  // namespace

// The span refers to a constant with static lifetime, so callers may keep it.
std::span<const platform::VisionRequestKind> requestOrder()
{
    return kRequestOrder;
}

// Example: box x 0.25, y 0.5, width 0.5, height 0.25 with factor 0.25 on a 400 by 200 raster. The
// box is 200 by 50 pixels with its top left at (100, 50); growing gives x 50 to 350 and y 37.5 to
// 112.5, and rounding outwards gives {50, 37, 300, 76}.
editing::FocusRect expandedRegion(const VisionRect& box, double factor, int width, int height)
{
    const double w = box.width * width;
    const double h = box.height * height;
    const double x = box.x * width - factor * w;
    const double y = (1 - (box.y + box.height)) * height - factor * h;
    const double left = std::max(std::floor(x), 0.0);
    const double top = std::max(std::floor(y), 0.0);
    const double right = std::min(std::ceil(x + w * (1 + 2 * factor)), double(width));
    const double bottom = std::min(std::ceil(y + h * (1 + 2 * factor)), double(height));
    // Written as negated comparisons so that NaN coordinates also end here. A box wholly outside
    // the raster gets size 0, which subjectSharpness filters out.
    if (!(right > left) || !(bottom > top))
        return {left, top, 0, 0};
    return {left, top, right - left, bottom - top};
}

std::optional<double> subjectSharpness(const std::vector<editing::FocusRect>& regions, const GreyRaster& raster)
{
    std::vector<editing::FocusRect> kept;
    for (const auto& region : regions)
        if (region.width >= kMinimumRegionEdgePx && region.height >= kMinimumRegionEdgePx)
            kept.push_back(region);
    // The stable sort keeps input order among equal areas, so the cut to the largest regions
    // always picks the same ones for the same input.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.width * a.height > b.width * b.height;
    });
    if (kept.size() > kMaximumRegions)
        kept.resize(kMaximumRegions);
    std::vector<double> values;
    for (const auto& region : kept)
        if (auto value = measure(region, raster))
            values.push_back(*value);
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    // Index size / 4 of the ascending values: eight values give the third lowest, and one to three
    // give the lowest. A single sharp region therefore cannot hide several blurred ones.
    return values[std::min(values.size() / 4, values.size() - 1)];
}

// Example: "Golden_Retriever--Dog" becomes "golden retriever dog". Duplicates are detected after
// cleaning, so "Dog" and "dog " count as equal.
std::vector<std::string> normalizedKeywords(const std::vector<std::string>& labels)
{
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (std::string label : labels) {
        std::replace(label.begin(), label.end(), '_', ' ');
        std::replace(label.begin(), label.end(), '-', ' ');
        std::string joined;
        std::string piece;
        // Adds the finished word with one space before it unless it is the first. Doing nothing
        // for an empty piece is what collapses runs of white space and trims both ends.
        const auto flush = [&] {
            if (piece.empty())
                return;
            if (!joined.empty())
                joined += ' ';
            joined += piece;
            piece.clear();
        };
        // The bytes are read as unsigned because isspace and tolower are undefined for negative
        // values, which bytes above 127 can be as plain char.
        for (unsigned char c : label) {
            if (std::isspace(c))
                flush();
            else
                piece += char(std::tolower(c));
        }
        flush();
        if (joined.empty() || codePointCount(joined) > kMaximumKeywordLength
            || joined.find('\x1F') != std::string::npos)
            continue;
        if (seen.insert(joined).second)
            kept.push_back(joined);
    }
    return kept;
}

std::optional<double> eyeOpenness(const std::optional<platform::FaceLandmarkRegion>& region)
{
    if (!region || region->points.empty())
        return std::nullopt;
    double minX = region->points[0].x, maxX = minX, minY = region->points[0].y, maxY = minY;
    for (const auto& point : region->points) {
        minX = std::min(minX, point.x);
        maxX = std::max(maxX, point.x);
        minY = std::min(minY, point.y);
        maxY = std::max(maxY, point.y);
    }
    // Points in one vertical line would mean a division by zero; the negated form also refuses a
    // NaN width.
    if (!(maxX - minX > 0))
        return std::nullopt;
    return (maxY - minY) / (maxX - minX);
}

// Example: 0.14 gives (0.16 - 0.14) / (0.16 - 0.12) = 0.5.
std::optional<double> blinkRisk(std::optional<double> eyesOpenScore)
{
    if (!eyesOpenScore)
        return std::nullopt;
    if (*eyesOpenScore <= kBlinkThreshold)
        return 1.0;
    if (*eyesOpenScore >= kEyesOpenThreshold)
        return 0.0;
    return (kEyesOpenThreshold - *eyesOpenScore) / (kEyesOpenThreshold - kBlinkThreshold);
}

VisionEnrichment enrichWithVision(platform::VisionRequestHandler& vision, const platform::RgbImageView& image,
                                  const GreyRaster& raster)
{
    VisionEnrichment enrichment;
    platform::VisionPerformResult batch = vision.perform(image, kRequestOrder);
    platform::VisionResults results;
    if (!batch.error) {
        results = std::move(batch.results);
    } else {
        // Results of a failed joint call are not used. Each request is then run again alone, so
        // one failing request does not cost the others their results; the worst case is nine calls
        // for one photo.
        for (VisionRequestKind kind : kRequestOrder) {
            const VisionRequestKind one[] = {kind};
            platform::VisionPerformResult alone = vision.perform(image, one);
            if (alone.error) {
                ++enrichment.availability.count;
                if (!enrichment.availability.text)
                    enrichment.availability.text = *alone.error;
                continue;
            }
            takeResults(results, alone.results, kind);
        }
    }
    // The detectors also run when requests failed: the fields of those requests are simply empty,
    // and the tally is what shows that something did not run.
    enrichment.face = detectFaces(results, raster);
    enrichment.animal = detectAnimals(results, raster);
    enrichment.foregroundScore = foregroundScore(results, raster);
    enrichment.saliencyScore = saliencyScore(results, raster);
    enrichment.animalPoseScore = animalPoseScore(results, raster);
    enrichment.sceneKeywords = sceneKeywords(results);
    return enrichment;
}

}  // namespace ovelmere::SubjectAnalysis
