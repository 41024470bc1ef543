/*
 * Divides one selected person into masks for hair, body skin, facial skin and clothes. The
 * analysis turns the picture and the person mask together, samples a square around the person onto
 * the model's grid, and decodes the output into a winning class and probability per grid cell. A
 * region gets a mask only if enough cells, with enough confidence, back it; the mask is then drawn
 * at picture size and turned back. A separate store loads the model on first use, at most once,
 * and runs analyses one at a time on its own queue.
 */
#include "EditingCore/ModelPasses/PersonRegionSegmentation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <onnxruntime_cxx_api.h>

#include "EditingCore/ConversionModels/EngineResources.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "platform/log/Logger.h"
#include "platform/ml/ModelStore.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere::editing {
namespace {

using Service = PersonRegionSegmentationService;

constexpr int kSide = Service::kModelSide;
// The model gives six scores per cell, but the rules below cover classes 1 to 4. A cell won by
// class 0 or 5 belongs to no region.
constexpr int kClasses = 6;
// Added on both sides of the person, so the square's side is 1 + 2 x 0.2 = 1.4 times the longer
// one.
constexpr double kContextFraction = 0.2;
// Counted in cells of the model's grid, not in picture pixels.
constexpr int64_t kMinimumRegionCells = 32;

struct RegionRule {
    PersonRegion region;
    int classIndex;
    double minimumPersonFraction;
    double minimumMeanProbability;
};
// The fractions are relative to the person's cells, and kMinimumRegionCells applies as well. For
// 10,000 person cells the hair fraction asks for 25 cells, so the floor of 32 decides; for 20,000
// it asks for 50 and the fraction decides.
constexpr RegionRule kRules[] = {
    {PersonRegion::hair, 1, 0.0025, 0.55},
    {PersonRegion::bodySkin, 2, 0.001, 0.55},
    {PersonRegion::facialSkin, 3, 0.002, 0.55},
    {PersonRegion::clothes, 4, 0.0025, 0.6},
};

const platform::Logger& regionLog()
{
    static const platform::Logger log("com.quenmoor.EditingCore", "PersonRegionSegmentation");
    return log;
}

[[noreturn]] void fail(Service::ServiceError kind)
{
    throw Service::Error(kind);
}

// A raster of `channels` bytes per pixel, rows top first.
struct Bytes {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<std::uint8_t> data{};
    // There is no bounds check, so callers must keep x and y inside the raster.
    const std::uint8_t* at(int x, int y) const
    {
        return data.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels);
    }
};

// Turned counter-clockwise by 0, 90, 180 or 270 degrees.
Bytes turned(const Bytes& in, int degrees)
{
    if (degrees == 0)
        return in;
    const int W = in.width, H = in.height;
    Bytes out;
    out.channels = in.channels;
    // Quarter turns swap the sides; a half turn keeps them.
    out.width = degrees == 180 ? W : H;
    out.height = degrees == 180 ? H : W;
    out.data.resize(in.data.size());
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int tx = 0, ty = 0;
            // For 90 degrees the top right pixel moves to the top left: in a raster 4 wide and 2
            // high, (3, 0) goes to (0, 0) of one 2 wide and 4 high.
            if (degrees == 90) {
                tx = y;
                ty = W - 1 - x;
            } else if (degrees == 180) {
                tx = W - 1 - x;
                ty = H - 1 - y;
            } else {
                // This branch is the 270 degree turn, where the top left pixel moves to the top
                // right.
                tx = H - 1 - y;
                ty = x;
            }
            std::memcpy(out.data.data() + (std::size_t(ty) * std::size_t(out.width) + std::size_t(tx)) * std::size_t(in.channels),
                        in.at(x, y), std::size_t(in.channels));
        }
    }
    return out;
}

float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t(half & 0x8000) << 16;
    const int exponent = (half >> 10) & 0x1f;
    const std::uint32_t mantissa = half & 0x3ff;
    float value = 0;
    // Exponent 0 covers zero and the subnormals, which have no implicit leading bit; 31 marks
    // infinity or NaN. Otherwise 0x400 puts the leading bit back: 0x3C00 has exponent 15 and
    // mantissa 0, so it gives 1024 x 2^-10 = 1.
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else
        value = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return sign ? -value : value;
}

}  // namespace

std::string Service::description(ServiceError error)
{
    switch (error) {
    case ServiceError::modelUnavailable: return "The People region model is unavailable.";
    case ServiceError::badInput: return "The selected person could not be prepared for region analysis.";
    case ServiceError::badOutput: return "The People region model returned an unexpected result.";
    case ServiceError::imageConversionFailed: return "The converted positive could not be prepared for region analysis.";
    }
    return {};
}

// Derived from the masks, so it lists accepted regions only; the evidence map also holds the
// rejected ones.
std::set<PersonRegion> Service::Analysis::availableRegions() const
{
    std::set<PersonRegion> regions;
    for (const auto& [region, mask] : masks)
        regions.insert(region);
    return regions;
}

Service::PersonRegionSegmentationService(std::shared_ptr<Ort::Session> session) : m_session(std::move(session)) {}

bool Service::isModelAvailable(const std::filesystem::path& modelsFolder)
{
    return EngineResources::locateModel(kResourceName, EngineResources::foldersAround(modelsFolder)).has_value();
}

// The failure pointer may be null and is written only when null is returned.
std::shared_ptr<Service> Service::make(const std::filesystem::path& modelsFolder, std::string* failure)
{
    const std::optional<std::filesystem::path> located =
        EngineResources::locateModel(kResourceName, EngineResources::foldersAround(modelsFolder));
    if (!located) {
        if (failure)
            *failure = std::string(kResourceName) + ".onnx is not in the models folder";
        return nullptr;
    }
    platform::ModelLoadResult loaded = platform::ModelStore(located->parent_path(), 1).load(kResourceName);
    if (!loaded.ok()) {
        if (failure)
            *failure = std::string(kResourceName) + " failed to load: " + loaded.errorMessage;
        return nullptr;
    }
    return std::make_shared<Service>(std::shared_ptr<Ort::Session>(std::move(loaded.session)));
}

// The returned masks have the size and orientation of personMask, because the rotation is applied
// only inside. Regions cannot overlap, since a grid cell has a single winning class.
Service::Analysis Service::analyze(const FloatImage& positive, const ByteMask& personMask, int64_t rotationDegrees) const
{
    // C.2: validation and rasters.
    if (positive.empty() || positive.width() != personMask.width || positive.height() != personMask.height)
        fail(ServiceError::badInput);
    // The remainder of a negative number is negative in C++, so 360 is added and the remainder
    // taken again: -90 becomes 270 and 450 becomes 90.
    const int64_t remainder = ((rotationDegrees % 360) + 360) % 360;
    if (remainder % 90 != 0)
        fail(ServiceError::badInput);
    const int rotation = int(remainder);
    // The stated sides already match the picture; this makes sure the bytes do too, since the
    // raster reads below are unchecked.
    if (personMask.bytes.size() != std::size_t(personMask.width) * std::size_t(personMask.height))
        fail(ServiceError::imageConversionFailed);
    Bytes colour{positive.width(), positive.height(), 3, {}};
    colour.data.resize(positive.pixelCount() * 3);
    for (int y = 0; y < positive.height(); ++y) {
        for (int x = 0; x < positive.width(); ++x) {
            const float* px = positive.pixel(x, y);
            // Alpha scales the encoded value, so a fully transparent pixel turns black whatever
            // its colour.
            const float alpha = std::clamp(px[3], 0.0f, 1.0f);
            std::uint8_t* out = colour.data.data() + (std::size_t(y) * std::size_t(colour.width) + std::size_t(x)) * 3;
            for (int c = 0; c < 3; ++c)
                out[c] = std::uint8_t(std::lround(double(srgbEncode(std::clamp(px[c], 0.0f, 1.0f))) * double(alpha) * 255.0));
        }
    }
    // C.3: rotation.
    colour = turned(colour, rotation);
    // Turned by the same angle as the colours, so that one pair of coordinates addresses both
    // rasters from here on.
    const Bytes mask = turned(Bytes{personMask.width, personMask.height, 1, personMask.bytes}, rotation);
    const int W = mask.width, H = mask.height;

    // C.4: person crop, a square 1.4 times the person's longer side; never clamped.
    int minX = W, minY = H, maxX = -1, maxY = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (*mask.at(x, y) >= 128) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    // The limits are untouched when no mask byte reaches 128, which means that there is no person
    // to crop.
    if (maxX < 0)
        fail(ServiceError::badInput);
    // A person on rows 100 to 399 and narrower than that is 300 high, so the side is 420 and
    // originY is 40, leaving 60 rows above and below.
    const int64_t side = std::max<int64_t>(
        int64_t(std::ceil((1 + 2 * kContextFraction) * double(std::max(maxX - minX + 1, maxY - minY + 1)))), 1);
    // The added 1 puts the centre midway between the outer edges of the first and last pixel. The
    // origin may be negative near a border, and floor rounds it the same way there as elsewhere.
    const int64_t originX = int64_t(std::floor(double(minX + maxX + 1) * 0.5 - double(side) * 0.5));
    const int64_t originY = int64_t(std::floor(double(minY + maxY + 1) * 0.5 - double(side) * 0.5));
    const double k = double(side) / kSide;

    // C.5: model input and the person grid.
    std::vector<float> input(std::size_t(kSide) * kSide * 3);
    std::vector<std::uint8_t> inside(std::size_t(kSide) * kSide, 0);
    // Coordinates are relative to the square and are first clamped to it, which repeats its edge
    // pixels. Parts of the square that lie outside the picture then read as 128, close to zero
    // after the scaling below.
    const auto colourAt = [&](int64_t cx, int64_t cy, int channel) -> float {
        const int64_t x = originX + std::clamp<int64_t>(cx, 0, side - 1);
        const int64_t y = originY + std::clamp<int64_t>(cy, 0, side - 1);
        if (x < 0 || x >= W || y < 0 || y >= H)
            return 128.0f;
        return float(colour.at(int(x), int(y))[channel]);
    };
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
            // Cell centres are mapped to pixel centres: with k = 2, cell 0 lands at 0.5 and blends
            // pixels 0 and 1 equally. With k below 1 the result can be negative, so floor is used
            // where a cast would round towards zero.
            const double sx = (j + 0.5) * k - 0.5, sy = (i + 0.5) * k - 0.5;
            const int64_t x0 = int64_t(std::floor(sx)), y0 = int64_t(std::floor(sy));
            const float fx = float(sx - double(x0)), fy = float(sy - double(y0));
            for (int c = 0; c < 3; ++c) {
                const float top = colourAt(x0, y0, c) + (colourAt(x0 + 1, y0, c) - colourAt(x0, y0, c)) * fx;
                const float bottom = colourAt(x0, y0 + 1, c) + (colourAt(x0 + 1, y0 + 1, c) - colourAt(x0, y0 + 1, c)) * fx;
                const float value = std::round(top + (bottom - top) * fy);
                // Channels are interleaved, and bytes 0 to 255 map to -1 to 1. The 768 is the row
                // length in floats for a grid 256 cells wide, so it has to change along with
                // kSide.
                input[std::size_t(i) * 768 + std::size_t(j) * 3 + std::size_t(c)] = (value - 127.5f) / 127.5f;
            }
            // The person grid takes the single pixel under the cell's centre, without blending, so
            // a cell is either inside or outside.
            const int64_t px = originX + std::clamp<int64_t>(int64_t(std::floor((j + 0.5) * k)), 0, side - 1);
            const int64_t py = originY + std::clamp<int64_t>(int64_t(std::floor((i + 0.5) * k)), 0, side - 1);
            // A cell whose sample falls outside the picture stays outside the person.
            if (px >= 0 && px < W && py >= 0 && py < H && *mask.at(int(px), int(py)) >= 128)
                inside[std::size_t(i) * kSide + std::size_t(j)] = 1;
        }
    }

    // C.6: prediction; the run's own failure passes through.
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::array<int64_t, 4> inputShape{1, kSide, kSide, 3};
    // The tensor uses the memory of input directly, so the vector must not change or go away
    // before Run returns.
    Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), inputShape.data(), inputShape.size());
    const char* inputNames[] = {"input_29"};
    const char* outputNames[] = {"Identity"};
    bool hasOutput = false;
    Ort::AllocatorWithDefaultOptions allocator;
    for (std::size_t o = 0; o < m_session->GetOutputCount(); ++o)
        hasOutput = hasOutput || std::string(m_session->GetOutputNameAllocated(o, allocator).get()) == outputNames[0];
    // Checking the name first reports an unsuitable model as badOutput instead of letting Run
    // throw.
    if (!hasOutput)
        fail(ServiceError::badOutput);
    std::vector<Ort::Value> outputs = m_session->Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 1);
    if (outputs.size() != 1 || !outputs[0].IsTensor())
        fail(ServiceError::badOutput);
    const auto info = outputs[0].GetTensorTypeAndShapeInfo();
    const std::vector<int64_t> shape = info.GetShape();
    const ONNXTensorElementDataType type = info.GetElementType();
    // The exact shape matters as well as the count, because the decoding relies on the six scores
    // of a cell lying side by side.
    if (info.GetElementCount() != std::size_t(kSide) * kSide * kClasses || shape != std::vector<int64_t>{1, kSide, kSide, kClasses} ||
        (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT && type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16))
        fail(ServiceError::badOutput);
    const auto score = [&](std::size_t index) -> float {
        if (type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            return outputs[0].GetTensorData<float>()[index];
        // Half floats take two bytes each; memcpy reads them without assuming that the raw buffer
        // is aligned or typed for uint16_t.
        std::uint16_t half = 0;
        std::memcpy(&half, static_cast<const std::uint8_t*>(outputs[0].GetTensorRawData()) + index * 2, 2);
        return halfToFloat(half);
    };

    // C.7: decoding.
    int64_t personCells = 0;
    std::vector<std::uint8_t> winner(inside.size(), 0);
    std::vector<float> probability(inside.size(), 0);
    for (std::size_t cell = 0; cell < inside.size(); ++cell) {
        personCells += inside[cell];
        float scores[kClasses];
        for (int c = 0; c < kClasses; ++c)
            scores[c] = score(cell * kClasses + std::size_t(c));
        // On a tie the lower class index wins, because only a strictly greater score replaces the
        // best.
        int best = 0;
        for (int c = 1; c < kClasses; ++c)
            if (scores[c] > scores[best])
                best = c;
        // This is the winner's softmax probability, 1 / sum of exp(score - best). Subtracting the
        // best score keeps the exponents at or below zero for ordinary scores, so exp cannot
        // overflow. Six equal scores give 1/6.
        double sum = 0;
        for (int c = 0; c < kClasses; ++c)
            sum += std::exp(double(scores[c] - scores[best]));
        winner[cell] = std::uint8_t(best);
        probability[cell] = float(1.0 / sum);
    }
    // A very thin person can have mask pixels and still be missed by the grid's sample points. The
    // check also keeps the fractions below from dividing by zero.
    if (personCells == 0)
        fail(ServiceError::badInput);

    // C.8 to C.10: region rules, masks inside the person, turned back.
    Analysis analysis;
    // The outer remainder maps an unturned picture back to 0 instead of 360; 90 gives 270.
    const int inverse = (360 - rotation) % 360;
    for (const RegionRule& rule : kRules) {
        int64_t count = 0;
        double sum = 0;
        for (std::size_t cell = 0; cell < inside.size(); ++cell)
            if (inside[cell] && winner[cell] == rule.classIndex) {
                ++count;
                sum += double(probability[cell]);
            }
        RegionEvidence evidence;
        evidence.modelPixelCount = count;
        evidence.fractionOfPerson = double(count) / double(personCells);
        // An unseen region gets a mean of 0, since 0 / 0 would give NaN.
        evidence.meanWinningProbability = count > 0 ? sum / double(count) : 0;
        evidence.accepted = evidence.fractionOfPerson >= rule.minimumPersonFraction &&
                            evidence.meanWinningProbability >= rule.minimumMeanProbability && count >= kMinimumRegionCells;
        // Stored before the test, so a rejected region still reports its numbers although it gets
        // no mask.
        analysis.evidence[rule.region] = evidence;
        if (!evidence.accepted)
            continue;
        Bytes region{W, H, 1, std::vector<std::uint8_t>(std::size_t(W) * std::size_t(H), 0)};
        // The square can reach beyond the picture, so the loops cover only the part where both
        // overlap.
        const int64_t x0 = std::max<int64_t>(originX, 0), x1 = std::min<int64_t>(originX + side, W);
        const int64_t y0 = std::max<int64_t>(originY, 0), y1 = std::min<int64_t>(originY + side, H);
        for (int64_t y = y0; y < y1; ++y) {
            // The inverse of the sampling above, taken at the pixel's centre: when the side is
            // twice kSide, pixels 0 and 1 both fall in cell 0. The minimum guards against rounding
            // up to kSide at the far edge.
            const int64_t row = std::min<int64_t>(int64_t(std::floor((double(y - originY) + 0.5) * kSide / double(side))), kSide - 1);
            for (int64_t x = x0; x < x1; ++x) {
                // Testing the full-size mask again makes the person's outline follow picture
                // pixels and not the coarser grid cells.
                if (*mask.at(int(x), int(y)) < 128)
                    continue;
                const int64_t column =
                    std::min<int64_t>(int64_t(std::floor((double(x - originX) + 0.5) * kSide / double(side))), kSide - 1);
                const std::size_t cell = std::size_t(row) * kSide + std::size_t(column);
                // A person pixel whose cell was sampled outside the person stays 0, because such
                // cells took no part in the evidence either.
                if (inside[cell] && winner[cell] == rule.classIndex)
                    region.data[std::size_t(y) * std::size_t(W) + std::size_t(x)] = 255;
            }
        }
        Bytes back = turned(region, inverse);
        analysis.masks[rule.region] = ByteMask{back.width, back.height, std::move(back.data)};
    }
    return analysis;
}

PersonRegionRuntimeStore::PersonRegionRuntimeStore(std::filesystem::path modelsFolder)
    : m_modelsFolder(std::move(modelsFolder)),
      m_queue(std::make_unique<platform::SerialQueue>("com.quenmoor.EditingCore.person-regions", "person-regions"))
{
}

PersonRegionRuntimeStore::~PersonRegionRuntimeStore() = default;

PersonRegionRuntimeStore& PersonRegionRuntimeStore::shared()
{
    static PersonRegionRuntimeStore store(platform::modelsFolderBesideProgram());
    return store;
}

bool PersonRegionRuntimeStore::attemptedLoad() const
{
    // The flag is written under the same lock by runtime, possibly on the queue's thread.
    std::lock_guard lock(m_lock);
    return m_attemptedLoad;
}

// The lock is held for the whole load, so a second caller waits for the result and does not start
// another load. The store owns the returned object, so the pointer must not be used after the
// store is gone.
const PersonRegionSegmentationService* PersonRegionRuntimeStore::runtime()
{
    std::lock_guard lock(m_lock);
    if (m_attemptedLoad)
        return m_runtime.get();
    // Set before the attempt, so a failed load is not repeated: later calls return null at once
    // and the failure is logged a single time.
    m_attemptedLoad = true;
    std::string failure;
    m_runtime = PersonRegionSegmentationService::make(m_modelsFolder, &failure);
    if (!m_runtime)
        regionLog().error(failure);
    return m_runtime.get();
}

std::future<PersonRegionSegmentationService::Outcome> PersonRegionRuntimeStore::analyze(FloatImage positive, ByteMask personMask,
                                                                                          int64_t rotationDegrees)
{
    auto promise = std::make_shared<std::promise<Service::Outcome>>();
    std::future<Service::Outcome> result = promise->get_future();
    // The job refers to the store through this, so the store must outlive it.
    m_queue->async([this, promise, positive = std::move(positive), personMask = std::move(personMask), rotationDegrees] {
        Service::Outcome outcome;
        try {
            // Called inside the job, so if nothing has asked for the model before, it loads on the
            // queue and not on the caller's thread.
            const Service* service = runtime();
            if (!service)
                throw Service::Error(Service::ServiceError::modelUnavailable);
            outcome.analysis = service->analyze(positive, personMask, rotationDegrees);
        } catch (const Service::Error& error) {
            // Errors of the service keep their kind next to the text. Other exceptions, such as
            // those of a failing model run, fill in the message alone.
            outcome.error = error.kind();
            outcome.message = error.what();
        } catch (const std::exception& error) {
            outcome.message = error.what();
        }
        // Reached after success and after a caught failure alike, so the waiting caller gets an
        // outcome in both cases.
        promise->set_value(std::move(outcome));
    });
    return result;
}

}  // namespace ovelmere::editing
