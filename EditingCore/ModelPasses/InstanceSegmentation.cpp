/*
 * Turns a photograph into byte masks of people or foreground objects. An analysis runs an ONNX
 * model on a square copy of the photo, scales the resulting soft planes back to the photo's size
 * and merges them by pixelwise maximum. On request it also makes one mask per instance, with an
 * anchor measured from the mask and, for people, the faces that fall on it. The future-returning
 * methods queue their work on one serial queue, while analyze itself runs on the caller's thread.
 * Mask readers here treat a byte of 128 or more as inside.
 */
#include "EditingCore/ModelPasses/InstanceSegmentation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <onnxruntime_cxx_api.h>
#include <opencv2/imgproc.hpp>

#include "EditingCore/Image/Resample.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "platform/ml/ModelStore.h"
#include "platform/threading/SerialQueue.h"
#include "platform/vision/FaceRectangleDetector.h"

namespace ovelmere::editing {
namespace {

// Packs three bytes per pixel with no row padding, which is the layout the face finder describes
// with its stride of width times 3.
std::vector<std::uint8_t> encodedRgb(const FloatImage& image)
{
    std::vector<std::uint8_t> bytes(image.pixelCount() * 3);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const float* px = image.pixel(x, y);
            for (int c = 0; c < 3; ++c)
                bytes[(std::size_t(y) * std::size_t(image.width()) + std::size_t(x)) * 3 + std::size_t(c)] = srgbEncode8(px[c]);
        }
    return bytes;
}

SegmentationService::FaceFinder blazeFaceFinder(const std::filesystem::path& modelsFolder)
{
    // Both objects are held by shared_ptr so that the lambda stays copyable, as std::function
    // requires, and keeps the store alive together with the detector built from it.
    auto store = std::make_shared<platform::ModelStore>(modelsFolder, 1);
    auto detector = std::make_shared<platform::FaceRectangleDetector>(*store);
    return [store, detector](const FloatImage& photo, std::string& failure) -> std::optional<std::vector<StoredRect>> {
        const std::vector<std::uint8_t> rgb = encodedRgb(photo);
        const platform::RgbImageView view{rgb.data(), photo.width(), photo.height(), std::size_t(photo.width()) * 3, 3};
        const std::optional<std::vector<platform::FaceObservation>> faces = detector->detect(view);
        // No result means that detection failed; a photo without faces gives an empty list
        // instead, and the caller treats the two differently.
        if (!faces) {
            failure = detector->lastError();
            return std::nullopt;
        }
        std::vector<StoredRect> rects;
        for (const platform::FaceObservation& face : *faces) {
            const platform::VisionRect& box = face.boundingBox;
            // The detector measures y upwards from the bottom edge, so the top of the box is one
            // minus its upper edge: y 0.6 with height 0.3 becomes 0.1.
            rects.push_back({box.x, 1 - (box.y + box.height), box.width, box.height});
        }
        return rects;
    };
}

// The instance model's soft masks, one plane per possible instance, at the model's side.
std::vector<float> instancePlanes(const Ort::Session& session, const FloatImage& photo)
{
    constexpr int side = SegmentationService::kModelSide;
    // The photo is squeezed into the square without keeping its aspect ratio, so a plain stretch
    // to the photo's size later puts the planes back in place.
    const FloatImage small = resized(photo, side, side, ResampleFilter::area);
    // The channels lie one after another, not interleaved: the first green value is at index
    // 262,144, after 512 x 512 red ones.
    std::vector<float> input(std::size_t(3) * side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c)
                input[std::size_t(c) * side * side + std::size_t(y) * side + std::size_t(x)] =
                    float(clamp01(double(srgbEncode(small.pixel(x, y)[c]))));
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::array<int64_t, 4> shape{1, 3, side, side};
    // The tensor borrows the memory of input without copying it, so input must stay alive and
    // unmoved until Run returns.
    Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
    const char* inputNames[] = {"image"};
    const char* outputNames[] = {"masks"};
    // Run is not a const member in the ONNX Runtime wrapper, hence the cast.
    std::vector<Ort::Value> outputs =
        const_cast<Ort::Session&>(session).Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 1);
    if (outputs.size() != 1 || !outputs[0].IsTensor())
        throw SegmentationFailure(SegmentationError::requestFailed);
    const auto info = outputs[0].GetTensorTypeAndShapeInfo();
    // The shape must match exactly because the caller cuts the flat result into planes by fixed
    // offsets; a smaller output would be read past its end.
    const std::vector<int64_t> expected{1, SegmentationService::kModelInstances, side, side};
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || info.GetShape() != expected)
        throw SegmentationFailure(SegmentationError::requestFailed);
    const float* values = outputs[0].GetTensorData<float>();
    // The values are copied out because outputs owns the buffer and frees it on return.
    return std::vector<float>(values, values + info.GetElementCount());
}

}  // namespace

std::string description(SegmentationError error)
{
    switch (error) {
    case SegmentationError::requestFailed: return "Subject segmentation failed";
    case SegmentationError::bufferConversionFailed: return "Mask buffer conversion failed";
    }
    return {};
}

ByteMask maskFromFloats(const float* values, int width, int height, std::size_t floatsPerRow)
{
    // Unlike blankMask, an empty size is an error here and not an empty mask.
    if (!values || width < 1 || height < 1)
        throw SegmentationFailure(SegmentationError::bufferConversionFailed);
    ByteMask mask{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height), 0)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The source stride counts floats, not bytes, and may exceed the width; the mask
            // written below is tightly packed.
            const float v = values[std::size_t(y) * floatsPerRow + std::size_t(x)];
            // NaN reads as outside.
            mask.bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                v > 0 ? std::uint8_t(std::min(v, 1.0f) * 255.0f) : std::uint8_t(0);
        }
    return mask;
}

ByteMask blankMask(int width, int height)
{
    // A negative side counts as zero here, since casting it straight to size_t would ask for a
    // huge buffer.
    return ByteMask{width, height, std::vector<std::uint8_t>(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)), 0)};
}

std::optional<SemanticInstanceAnchor> maskAnchor(const ByteMask& mask)
{
    if (mask.width < 1 || mask.height < 1 || mask.bytes.size() != std::size_t(mask.width) * std::size_t(mask.height))
        return std::nullopt;
    int64_t n = 0;
    // The limits start inverted, so the first inside pixel replaces all four.
    int minX = mask.width, maxX = -1, minY = mask.height, maxY = -1;
    double sumX = 0, sumY = 0;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (mask.bytes[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)] >= 128) {
                ++n;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                // Pixel centres are summed, so a lone pixel in column 0 of a mask 4 wide has its
                // centroid at 0.125, not 0.
                sumX += x + 0.5;
                sumY += y + 0.5;
            }
    if (n == 0)
        return std::nullopt;
    const double W = mask.width, H = mask.height;
    SemanticInstanceAnchor anchor;
    // The maxima are inclusive, hence the added 1: columns 2 to 5 of a mask 8 wide give x 0.25 and
    // width 0.5.
    anchor.bounds = {minX / W, minY / H, (maxX - minX + 1) / W, (maxY - minY + 1) / H};
    anchor.centroid = {sumX / double(n) / W, sumY / double(n) / H};
    anchor.areaFraction = double(n) / (W * H);
    return anchor;
}

bool faceBelongsTo(const StoredRect& face, const StoredRect& bounds)
{
    // The comparisons are strict, so rectangles that only share an edge do not intersect.
    const bool intersects = face.x < bounds.x + bounds.width && bounds.x < face.x + face.width &&
                            face.y < bounds.y + bounds.height && bounds.y < face.y + face.height;
    const double cx = face.x + face.width / 2, cy = face.y + face.height / 2;
    // The inclusive test still accepts a face of no width or height, for example one lying exactly
    // on the left edge of the bounds.
    const bool containsCentre = cx >= bounds.x && cx <= bounds.x + bounds.width && cy >= bounds.y && cy <= bounds.y + bounds.height;
    return intersects || containsCentre;
}

void sortInstances(std::vector<SemanticMaskInstance>& instances)
{
    std::stable_sort(instances.begin(), instances.end(), [](const SemanticMaskInstance& a, const SemanticMaskInstance& b) {
        const double ax = a.anchor.bounds.x, bx = b.anchor.bounds.x;
        if (std::abs(ax - bx) > 1e-6)
            return ax < bx;
        const double ay = a.anchor.bounds.y, by = b.anchor.bounds.y;
        if (std::abs(ay - by) > 1e-6)
            return ay < by;
        return a.index < b.index;
    });
}

// Where masks overlap, the earlier element wins, so the order of the vector matters. The returned
// pointer refers into that vector and is valid only while it stays unchanged.
const SemanticMaskInstance* instanceAt(PointD point, const std::vector<SemanticMaskInstance>& instances)
{
    for (const SemanticMaskInstance& instance : instances) {
        const ByteMask& mask = instance.mask;
        if (mask.width < 1 || mask.height < 1 || mask.bytes.size() != std::size_t(mask.width) * std::size_t(mask.height))
            continue;
        const double sx = point.x * mask.width, sy = point.y * mask.height;
        // Converting a double beyond the range of int64_t is undefined, so such points are turned
        // away before the casts.
        if (!std::isfinite(sx) || !std::isfinite(sy) || std::abs(sx) > 9e18 || std::abs(sy) > 9e18)
            return nullptr;
        // Points at or beyond an edge move to the nearest pixel: x 1.0 on a mask 4 wide gives 4,
        // clamped to column 3.
        const int64_t column = std::clamp<int64_t>(int64_t(sx), 0, mask.width - 1);
        const int64_t row = std::clamp<int64_t>(int64_t(sy), 0, mask.height - 1);
        if (mask.bytes[std::size_t(row) * std::size_t(mask.width) + std::size_t(column)] >= 128)
            return &instance;
    }
    return nullptr;
}

// The default finder reads m_modelsFolder, not the parameter, which has been moved from by then.
// This relies on the folder being declared before m_faces.
SegmentationService::SegmentationService(std::filesystem::path modelsFolder, FaceFinder faces)
    : m_modelsFolder(std::move(modelsFolder)), m_faces(faces ? std::move(faces) : blazeFaceFinder(m_modelsFolder)),
      m_queue(std::make_unique<platform::SerialQueue>("com.quenmoor.EditingCore.segmentation", "segmentation"))
{
}

// Defined here because the header only forward-declares SerialQueue, which unique_ptr must see
// complete to delete. The queue is declared last and so destroyed first, while the folder and face
// finder its jobs use still exist.
SegmentationService::~SegmentationService() = default;

SemanticInstanceAnalysis SegmentationService::analyze(const FloatImage& photo, MaskKind kind, bool includeIndividualInstances) const
{
    if ((kind != MaskKind::person && kind != MaskKind::object) || photo.empty())
        throw SegmentationFailure(SegmentationError::requestFailed);
    // The store and the loaded session are locals, so the service holds no model between analyses.
    const platform::ModelStore store(m_modelsFolder);
    const char* resource = kind == MaskKind::person ? kPersonResource : kObjectResource;
    // A missing model passes a default result to the same check that catches a failed load.
    platform::ModelLoadResult loaded = store.has(resource) ? store.load(resource) : platform::ModelLoadResult{};
    if (!loaded.ok())
        throw SegmentationFailure(SegmentationError::requestFailed);
    const std::vector<float> planes = instancePlanes(*loaded.session, photo);

    SemanticInstanceAnalysis analysis;
    std::vector<StoredRect> faces;
    if (kind == MaskKind::person) {
        std::string failure;
        std::optional<std::vector<StoredRect>> found = m_faces(photo, failure);
        if (!found)
            throw SegmentationFailure(SegmentationError::requestFailed, failure);
        faces = std::move(*found);
        // The count covers faces that match no instance too. It stays unset for objects, so zero
        // means that faces were looked for and none found.
        analysis.detectedFaceCount = int64_t(faces.size());
    }
    const int W = photo.width(), H = photo.height();
    const std::size_t planeSize = std::size_t(kModelSide) * kModelSide;
    // The set of all instances: the planes with any positive value, scaled to the photograph.
    std::vector<std::pair<int64_t, cv::Mat>> present;
    for (int i = 0; i < kModelInstances; ++i) {
        const float* plane = planes.data() + std::size_t(i) * planeSize;
        // A plane with no positive value holds no instance. The others keep their plane number as
        // index, so the indices may have gaps.
        if (std::none_of(plane, plane + planeSize, [](float v) { return v > 0; }))
            continue;
        cv::Mat scaled;
        // The inner Mat only wraps the plane, and the cast is needed because its constructor takes
        // a non-const pointer; resize reads from it and writes to scaled.
        cv::resize(cv::Mat(kModelSide, kModelSide, CV_32FC1, const_cast<float*>(plane)), scaled, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
        present.emplace_back(i, scaled);
    }
    // Finding nothing is a success: the result has a blank mask of the photo's size and no
    // instances.
    if (present.empty()) {
        analysis.allInstancesMask = blankMask(W, H);
        return analysis;
    }
    // Copies of a Mat share their pixels, so without the clone the maximum would be written into
    // the first instance's own plane.
    cv::Mat all = present.front().second.clone();
    for (const auto& [index, scaled] : present)
        cv::max(all, scaled, all);
    // The step1 value is the row stride in floats, as maskFromFloats expects.
    analysis.allInstancesMask = maskFromFloats(all.ptr<float>(), W, H, all.step1());
    if (!includeIndividualInstances)
        return analysis;
    for (const auto& [index, scaled] : present) {
        SemanticMaskInstance instance{index, maskFromFloats(scaled.ptr<float>(), W, H, scaled.step1()), {}};
        std::optional<SemanticInstanceAnchor> anchor = maskAnchor(instance.mask);
        // A faint instance that never reaches 128 is left out of the list but still counts in the
        // merged mask; a peak of 0.4 gives only 102.
        if (!anchor)
            continue;
        // A face is added to each instance whose bounds it meets, so overlapping people can share
        // one.
        for (const StoredRect& face : faces)
            if (faceBelongsTo(face, anchor->bounds))
                anchor->faceBounds.push_back(face);
        instance.anchor = std::move(*anchor);
        analysis.instances.push_back(std::move(instance));
    }
    sortInstances(analysis.instances);
    return analysis;
}

std::future<SegmentationService::Outcome> SegmentationService::instanceAnalysis(FloatImage photo, MaskKind kind,
                                                                                bool includeIndividualInstances)
{
    // A promise cannot be copied; holding it by shared_ptr keeps the lambda copyable.
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> result = promise->get_future();
    // The job uses this, so the service has to outlive it.
    m_queue->async([this, promise, photo = std::move(photo), kind, includeIndividualInstances] {
        Outcome outcome;
        try {
            outcome.analysis = analyze(photo, kind, includeIndividualInstances);
        } catch (const std::exception& error) {
            // The failure travels as text with analysis left unset, so get on the future does not
            // rethrow it.
            outcome.message = error.what();
        }
        promise->set_value(std::move(outcome));
    });
    return result;
}

std::future<SegmentationService::Outcome> SegmentationService::subjectMask(FloatImage photo)
{
    return instanceAnalysis(std::move(photo), MaskKind::object, false);
}

std::future<ByteMask> SegmentationService::skyMask(FloatImage photo)
{
    auto promise = std::make_shared<std::promise<ByteMask>>();
    std::future<ByteMask> result = promise->get_future();
    m_queue->async([promise, photo = std::move(photo)] {
        try {
            promise->set_value(skyRegionMask(photo));
        } catch (...) {
            // ByteMask has no place for a message, so here the exception itself is stored and get
            // rethrows it.
            promise->set_exception(std::current_exception());
        }
    });
    return result;
}

}  // namespace ovelmere::editing
