/*
 * Runs a tile model over a 16-bit raster and joins the overlapping outputs as a feathered,
 * weighted average. The public calls queue a job that returns a future, and the job turns
 * exceptions into failure values. A full run predicts each tile of the grid, sums the outputs with
 * their weights in an accumulator and divides at the end. An update first plans which tiles the
 * dirty rectangles touch, then recomputes just those over a copy of the previous result, or falls
 * back to a full run. Models with a reach skip the tiles' feathering and write areas straight into
 * the result. Cancellation is a flag polled between steps, which leaves the job by an exception.
 */
#include "EditingCore/ModelPasses/DenoisePass.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>

#include <opencv2/core/utility.hpp>

#include "EditingCore/ConversionModels/EngineResources.h"
#include "EditingCore/Image/Parallel.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere::editing {

namespace {

// A null flag means that the run cannot be cancelled. The exception unwinds the whole run, so a
// half-written result is dropped, and `submit` reports it as cancelled.
void checkpoint(const std::atomic<bool>* cancel)
{
    if (cancel && cancel->load())
        throw ModelPassCancelled();
}

// Rounds to the nearest word, so 0.5 gives 32767.5 and then 32768. The clamp does not stop a NaN,
// so callers must divide by a weight above zero.
std::uint16_t toWord(float value)
{
    return std::uint16_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
}

// Fills `tile` (3 planes of side x side, 0..1) from the raster at origin (x, y), clamping rows and
// columns past the edge to the last ones.
void fillTile(const Raster16& source, int64_t x, int64_t y, int64_t side, std::vector<float>& tile)
{
    const int64_t width = source.width;
    const int64_t height = source.height;
    // At least one column has to be visible, since the padding below copies the last visible one.
    // For an image 300 wide and a side of 512, columns 300 to 511 repeat column 299.
    const int64_t visible = std::min(width - x, side);
    const float scale = 1.0f / 65535.0f;
    const std::size_t plane = std::size_t(side * side);
    for (int64_t j = 0; j < side; ++j) {
        // Rows past the bottom read the last row again, so `y` may reach beyond the image but not
        // start below zero.
        const std::uint16_t* row = source.pixel(int(x), int(std::min(height - 1, y + j)));
        float* red = tile.data() + std::size_t(j * side);
        float* green = red + plane;
        float* blue = green + plane;
        for (int64_t i = 0; i < visible; ++i) {
            red[i] = float(row[i * 4]) * scale;
            green[i] = float(row[i * 4 + 1]) * scale;
            blue[i] = float(row[i * 4 + 2]) * scale;
        }
        for (int64_t i = visible; i < side; ++i) {
            red[i] = red[visible - 1];
            green[i] = green[visible - 1];
            blue[i] = blue[visible - 1];
        }
    }
}

// Colour sums (three planes) and weight sums over a window of the image.
struct Accumulator {
    // Half-open bounds in image pixels; both sum arrays are indexed relative to its top left
    // corner.
    TilePixelRect window;
    std::vector<float> colour;
    std::vector<float> weight;

    // Four floats per pixel, 16 bytes, so a window over the whole image costs twice the raster's
    // own four 16-bit words.
    explicit Accumulator(TilePixelRect area)
        : window(area), colour(std::size_t(area.area()) * 3, 0.0f), weight(std::size_t(area.area()), 0.0f)
    {
    }

    // Adds one tile at origin (x, y), each pixel weighted by its column weight times its row
    // weight. The tile is clipped to the window, because a neighbour that contributes to an area
    // can stick out of it, and a padded tile sticks out of the image. The same weight goes into
    // `weight`, so dividing the two sums later gives the average whatever the weights add up to.
    void add(const std::vector<float>& output, int64_t side, int64_t x, int64_t y, const std::vector<float>& columnWeights,
             const std::vector<float>& rowWeights)
    {
        const int64_t w = window.maxX - window.minX;
        const std::size_t plane = std::size_t(window.area());
        const std::size_t tilePlane = std::size_t(side * side);
        const int64_t firstRow = std::max(y, window.minY);
        const int64_t lastRow = std::min(y + side, window.maxY);
        const int64_t firstColumn = std::max(x, window.minX);
        const int64_t lastColumn = std::min(x + side, window.maxX);
        for (int64_t py = firstRow; py < lastRow; ++py) {
            const int64_t j = py - y;
            const float rowWeight = rowWeights[std::size_t(j)];
            // Offsets chosen so that adding `px` gives the index. They can be negative before
            // that: with `minX` 448 the first row starts at -448, which wraps as unsigned and
            // wraps back to 0 once `px` 448 is added.
            const std::size_t at = std::size_t((py - window.minY) * w - window.minX);
            const std::size_t in = std::size_t(j * side - x);
            for (int64_t px = firstColumn; px < lastColumn; ++px) {
                const float weightHere = columnWeights[std::size_t(px - x)] * rowWeight;
                const std::size_t out = at + std::size_t(px);
                const std::size_t source = in + std::size_t(px);
                colour[out] += output[source] * weightHere;
                colour[plane + out] += output[tilePlane + source] * weightHere;
                colour[2 * plane + out] += output[2 * tilePlane + source] * weightHere;
                weight[out] += weightHere;
            }
        }
    }
};

struct TileGrid {
    std::vector<int64_t> columns;
    std::vector<int64_t> rows;
    int64_t total() const { return int64_t(columns.size() * rows.size()); }
};

TileGrid gridFor(int64_t width, int64_t height, int64_t side)
{
    return {DenoisePass::tileOrigins(width, side), DenoisePass::tileOrigins(height, side)};
}

// Rounds each rectangle outwards to whole pixels and clips it to the image: x 10.2 with width 5
// becomes columns 10 to 15, the end 16 being exclusive. Rectangles that are not finite, or are
// empty after clipping, are dropped, so they cause no work.
std::vector<TilePixelRect> pixelRects(const std::vector<RectD>& rects, int64_t width, int64_t height)
{
    std::vector<TilePixelRect> retained;
    for (const RectD& rect : rects) {
        if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height))
            continue;
        const RectD r = rect.standardized();
        // Finite parts can still overflow to infinity when added.
        if (!std::isfinite(r.x + r.width) || !std::isfinite(r.y + r.height))
            continue;
        // Clamped while still a double, because converting a double beyond the range of int64_t is
        // undefined.
        const auto clampTo = [](double value, int64_t limit) { return int64_t(std::clamp(value, 0.0, double(limit))); };
        TilePixelRect pixels{clampTo(std::floor(r.x), width), clampTo(std::floor(r.y), height),
                             clampTo(std::ceil(r.x + r.width), width), clampTo(std::ceil(r.y + r.height), height)};
        if (pixels.minX < pixels.maxX && pixels.minY < pixels.maxY)
            retained.push_back(pixels);
    }
    return retained;
}

// The smallest rectangle around both, which can also cover pixels that lie in neither.
TilePixelRect unite(const TilePixelRect& a, const TilePixelRect& b)
{
    return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY)};
}

RectD rectOf(const TilePixelRect& r)
{
    return {double(r.minX), double(r.minY), double(r.maxX - r.minX), double(r.maxY - r.minY)};
}

platform::SerialQueue& blendQueue()
{
    // One queue for all passes, made on first use; the initialisation of a local static is
    // thread-safe, so first calls may come from several threads.
    static auto* queue = makeImageWorkQueue(std::string(EngineResources::queueLabelPrefix) + ".denoise.blend", "denoise-blend").release();  // lives until exit
    return *queue;
}

// Queues `work` and hands its value or its failure back through the future, so a caller reads
// `failure` instead of catching. The promise is held by a shared pointer to keep the closure
// copyable.
template <typename T, typename Work>
std::future<ModelPassResult<T>> submit(platform::SerialQueue& queue, Work work)
{
    auto promise = std::make_shared<std::promise<ModelPassResult<T>>>();
    std::future<ModelPassResult<T>> future = promise->get_future();
    queue.async([promise, work = std::move(work)]() mutable {
        ModelPassResult<T> result;
        try {
            result.value = work();
        } catch (const ModelPassCancelled& cancelled) {
            // A cancelled run has the same kind as a real buffer failure; only the last field,
            // true here, tells them apart.
            result.failure = ModelPassFailure{ModelPassErrorKind::contextCreationFailed, cancelled.what(), true};
        } catch (const ModelPassError& error) {
            result.failure = ModelPassFailure{error.kind(), error.what(), false};
        } catch (const std::exception& error) {
            result.failure = ModelPassFailure{ModelPassErrorKind::modelCompilationFailed, error.what(), false};
        }
        promise->set_value(std::move(result));
    });
    return future;
}

// A model with a reach runs over the whole image at once, its parts a progress step each: its
// result is that of one call over the whole image, with none of the tiles' overlap to filter.
Raster16 runOverImage(const TileModel& model, const Raster16& source, const PassProgress& onProgress, const std::atomic<bool>* cancel)
{
    checkpoint(cancel);
    // The copy supplies the size and the pixels that `predictArea` overwrites, and leaves `source`
    // unchanged for it to read, since each pixel's neighbourhood must be the undenoised one.
    Raster16 result = source;
    model.predictArea(source, {0, 0, source.width, source.height}, result, {onProgress, cancel});
    // A cancel that arrives during the last part still discards the result.
    checkpoint(cancel);
    return result;
}

}  // namespace

// The default for models that work on tiles alone. The pass calls this only when `reach()` is
// above zero, so a model that returns a positive reach must override it.
void TileModel::predictArea(const Raster16&, TilePixelRect, Raster16&, const AreaRun&) const
{
    throw ModelPassError(ModelPassErrorKind::badInput, "This model runs only over tiles");
}

DenoisePass::DenoisePass(std::shared_ptr<const TileModel> model)
    : m_model(std::move(model)),
      m_queue(std::make_unique<platform::SerialQueue>(std::string(EngineResources::queueLabelPrefix) + ".denoise", "denoise-pass"))
{
}

DenoisePass::~DenoisePass() = default;

// Starts at 0, steps by `side - kOverlap` and ends with a tile flush with the far edge, so every
// tile lies inside the image unless the image is smaller than a tile. With side 512, length 1000
// and an overlap of 64 for example, the origins are 0, 448 and 488. When `length` exceeds `side`,
// `side` has to be larger than `kOverlap`, or the loop would not advance.
std::vector<int64_t> DenoisePass::tileOrigins(int64_t length, int64_t side)
{
    if (side >= length)
        return {0};
    std::vector<int64_t> origins{0};
    // The strict comparison leaves a tile that ends exactly at `length` to the push after the
    // loop, so no origin comes twice.
    for (int64_t candidate = side - kOverlap; candidate + side < length; candidate += side - kOverlap)
        origins.push_back(candidate);
    origins.push_back(length - side);
    return origins;
}

// Weights of one axis of a tile: 1 in the middle, falling linearly towards each edge that has a
// neighbour. Edges on the image border, and a tile larger than the image, keep 1 because no other
// tile covers them.
std::vector<float> DenoisePass::featherWeights(int64_t origin, int64_t side, int64_t length)
{
    std::vector<float> weights(std::size_t(side), 1.0f);
    const int64_t ramp = side > 127 ? kOverlap : side / 2;
    for (int64_t k = 0; k < ramp; ++k) {
        // The half step keeps every weight above zero, which the division by the weight sum relies
        // on. With a ramp of 64 the values run from 0.5/64 to 63.5/64, and two facing ramps over
        // an overlap of 64 add up to 1. The last tile may overlap by more, so the sums are still
        // divided.
        const float value = (float(k) + 0.5f) / float(ramp);
        if (origin >= 1)
            weights[std::size_t(k)] = std::min(weights[std::size_t(k)], value);
        if (origin + side < length)
            weights[std::size_t(side - 1 - k)] = std::min(weights[std::size_t(side - 1 - k)], value);
    }
    return weights;
}

std::string DenoisePass::localUpdateRefusal(int64_t localTiles, int64_t totalTiles)
{
    return "The safe denoise update requires a full pass (localized plan: " + std::to_string(localTiles) + " of " +
           std::to_string(totalTiles) + " model tiles)";
}

// Denoises the whole raster on the calling thread, with tile predictions shared out to workers
// when the model allows it. Throws on an empty raster, a model error or a cancel; it does not
// return a partial image.
Raster16 DenoisePass::runFull(const Raster16& source, const PassProgress& onProgress, const std::atomic<bool>* cancel) const
{
    const int64_t width = source.width;
    const int64_t height = source.height;
    const int64_t side = m_model->side();
    // `fillTile` clamps to the last row and column, so there must be at least one of each.
    if (width < 1 || height < 1)
        throw ModelPassError(ModelPassErrorKind::contextCreationFailed, "Denoise buffers could not be created");
    if (m_model->reach() > 0)
        return runOverImage(*m_model, source, onProgress, cancel);
    // Starting from the source carries the fourth channel over; only the first three words of each
    // pixel are rewritten below.
    Raster16 result = source;
    Accumulator sums(TilePixelRect{0, 0, width, height});
    const TileGrid grid = gridFor(width, height, side);
    struct Origin {
        int64_t x, y;
    };
    std::vector<Origin> origins;
    for (int64_t y : grid.rows)
        for (int64_t x : grid.columns)
            origins.push_back({x, y});
    const int64_t total = grid.total();
    // A model that may predict on several threads gets a batch of tiles per round, one per core;
    // the outputs are added in tile order, so the result is the one a single thread gives.
    const std::size_t batch =
        m_model->predictsConcurrently() ? std::size_t(std::max(1, 2 * cv::getNumThreads())) : std::size_t(1);
    int64_t finished = 0;
    // Batches bound the memory, as only one batch of outputs exists at a time. With 8 threads a
    // concurrent model gets 16 tiles a round, so 40 tiles run as 16, 16 and 8.
    for (std::size_t first = 0; first < origins.size(); first += batch) {
        const std::size_t count = std::min(batch, origins.size() - first);
        std::vector<std::vector<float>> outputs(count);
        // Each worker writes only to the slots of its own index, so neither vector needs a lock.
        std::vector<std::exception_ptr> errors(count);
        parallelItems(int(count), [&](int index) {
            try {
                checkpoint(cancel);
                const Origin& at = origins[first + std::size_t(index)];
                std::vector<float> tile(std::size_t(3 * side * side));
                fillTile(source, at.x, at.y, side, tile);
                outputs[std::size_t(index)] = m_model->predict(tile);
            } catch (...) {
                errors[std::size_t(index)] = std::current_exception();
            }
        });
        // Rethrown after the whole batch has ended, and the first in tile order wins, so which
        // error is reported does not depend on which worker failed first.
        for (const std::exception_ptr& error : errors)
            if (error)
                std::rethrow_exception(error);
        // Float sums depend on the order of the additions, so they are made here on one thread.
        // Progress is reported from this thread too, not from the workers.
        for (std::size_t index = 0; index < count; ++index) {
            checkpoint(cancel);
            const Origin& at = origins[first + index];
            sums.add(outputs[index], side, at.x, at.y, featherWeights(at.x, side, width), featherWeights(at.y, side, height));
            ++finished;
            if (onProgress)
                onProgress(double(finished) / double(total));
        }
    }
    checkpoint(cancel);
    const std::size_t plane = std::size_t(width * height);
    for (std::size_t p = 0; p < plane; ++p) {
        std::uint16_t* out = result.pixels.data() + p * 4;
        // Above zero for every pixel: the tiles cover the image and no feather weight is zero.
        const float weight = sums.weight[p];
        out[0] = toWord(sums.colour[p] / weight);
        out[1] = toWord(sums.colour[plane + p] / weight);
        out[2] = toWord(sums.colour[2 * plane + p] / weight);
    }
    checkpoint(cancel);
    return result;
}

std::future<ModelPassResult<RasterHandle>> DenoisePass::denoisedImage(RasterHandle source, PassProgress onProgress, PassCancellation cancellation)
{
    // The job owns the raster handle, the callback and the cancel flag, but reaches the model
    // through a plain `this`, so the pass has to be alive while the job runs.
    return submit<RasterHandle>(*m_queue, [this, source = std::move(source), onProgress = std::move(onProgress),
                                           cancellation = std::move(cancellation)] {
        return RasterHandle(std::make_shared<Raster16>(runFull(*source, onProgress, cancellation.get())));
    });
}

// Finds the tiles whose input a dirty rectangle touches and groups them into components of tiles
// linked by overlap. Each component also lists its contributors, the tiles that overlap one of its
// changed tiles: their output did not change, but the average in the overlap needs it again. With
// no changed tile the plan returns with nothing but its tile total filled in.
LocalUpdatePlan DenoisePass::plan(int64_t width, int64_t height, int64_t side, const std::vector<RectD>& dirtyRects)
{
    LocalUpdatePlan plan;
    const TileGrid grid = gridFor(width, height, side);
    plan.tileTotal = grid.total();
    std::vector<TileDescriptor> tiles;
    // The index is the tile's place in row order and the rectangle is clipped to the image, unlike
    // the origin and side that `fillTile` uses.
    for (int64_t y : grid.rows)
        for (int64_t x : grid.columns)
            tiles.push_back({int64_t(tiles.size()), x, y, {x, y, std::min(width, x + side), std::min(height, y + side)}});
    const std::vector<TilePixelRect> rects = pixelRects(dirtyRects, width, height);
    std::vector<TileDescriptor> changed;
    for (const TileDescriptor& tile : tiles)
        if (std::any_of(rects.begin(), rects.end(), [&](const TilePixelRect& r) { return tile.rect.overlaps(r); }))
            changed.push_back(tile);
    if (changed.empty())
        return plan;

    std::deque<TileDescriptor> remaining(changed.begin(), changed.end());
    int64_t largestArea = 0;
    while (!remaining.empty()) {
        LocalComponent component;
        component.changed.push_back(remaining.front());
        remaining.pop_front();
        // `changed` grows while it is searched, which collects neighbours of neighbours until none
        // is left. It has to be walked by index, because a push may move the elements.
        for (std::size_t taken = 0; taken < component.changed.size(); ++taken) {
            for (auto it = remaining.begin(); it != remaining.end();) {
                if (it->rect.overlaps(component.changed[taken].rect)) {
                    component.changed.push_back(*it);
                    it = remaining.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Back to grid order after the search order.
        std::sort(component.changed.begin(), component.changed.end(),
                  [](const TileDescriptor& a, const TileDescriptor& b) { return a.index < b.index; });
        component.bounds = component.changed.front().rect;
        for (const TileDescriptor& tile : component.changed)
            component.bounds = unite(component.bounds, tile.rect);
        for (const TileDescriptor& tile : tiles)
            if (std::any_of(component.changed.begin(), component.changed.end(),
                            [&](const TileDescriptor& c) { return tile.rect.overlaps(c.rect); }))
                component.contributors.push_back(tile);
        // A tile between two components counts in both. With tiles at 0, 448 and 896 in one row
        // and only the outer two changed, each component has two contributors, so the total is 4
        // for a grid of 3.
        plan.localTileTotal += int64_t(component.contributors.size());
        plan.affectedBounds = plan.affectedBounds ? unite(*plan.affectedBounds, component.bounds) : component.bounds;
        largestArea = std::max(largestArea, component.bounds.area());
        plan.components.push_back(std::move(component));
    }
    // A full pass is chosen when the local work is at least 70% of the grid, when one component's
    // bounds cover at least half the image, or when those bounds exceed 21,474,836 pixels. The
    // tests multiply integers to avoid rounding: 7 tiles of 10 give 70 >= 70 and so a full pass.
    const int64_t imageArea = width * height;
    const bool tooLarge = 10 * plan.localTileTotal >= 7 * plan.tileTotal || 2 * largestArea >= imageArea ||
                          25 * largestArea > 536'870'912;
    plan.kind = tooLarge ? LocalUpdatePlan::Kind::requiresFullPass : LocalUpdatePlan::Kind::localized;
    return plan;
}

// Makes the same plan as `runUpdate`, without running the model, but cannot know of a previous
// result of another size, which also forces a full pass.
LocalUpdateEstimate DenoisePass::localUpdateEstimate(int64_t width, int64_t height, const std::vector<RectD>& dirtyRects) const
{
    const LocalUpdatePlan p = plan(width, height, m_model->side(), dirtyRects);
    return {p.localTileTotal, p.tileTotal, p.kind == LocalUpdatePlan::Kind::requiresFullPass};
}

// Brings `previous` up to date with `source`. It relies on `previous` being this model's result
// for an image that differs from `source` only inside `dirtyRects`; only the sizes are compared.
// Where a full pass is needed it runs one, or throws if `allowFullFallback` is false, before any
// prediction.
LocalUpdateResult DenoisePass::runUpdate(const RasterHandle& source, const RasterHandle& previous,
                                         const std::vector<RectD>& dirtyRects, bool allowFullFallback,
                                         const PassProgress& onProgress, const std::atomic<bool>* cancel) const
{
    const int64_t width = source->width;
    const int64_t height = source->height;
    const int64_t side = m_model->side();
    const auto fullRun = [&](int64_t total, std::optional<RectD> affected) {
        return LocalUpdateResult{std::make_shared<Raster16>(runFull(*source, onProgress, cancel)), total, total, true, affected};
    };
    // Pixels of another size cannot be reused, so the whole grid counts as affected whatever the
    // dirty rectangles say.
    if (previous->width != width || previous->height != height) {
        const int64_t total = gridFor(width, height, side).total();
        if (!allowFullFallback)
            throw ModelPassError(ModelPassErrorKind::localUpdateRequiresFullPass, localUpdateRefusal(total, total));
        return fullRun(total, RectD{0, 0, double(width), double(height)});
    }
    const LocalUpdatePlan p = plan(width, height, side, dirtyRects);
    if (p.kind == LocalUpdatePlan::Kind::zeroWork) {
        if (onProgress)
            onProgress(1.0);
        // The same handle goes back, without a copy.
        return {previous, 0, p.tileTotal, false, std::nullopt};
    }
    if (p.kind == LocalUpdatePlan::Kind::requiresFullPass) {
        if (!allowFullFallback)
            throw ModelPassError(ModelPassErrorKind::localUpdateRequiresFullPass, localUpdateRefusal(p.localTileTotal, p.tileTotal));
        return fullRun(p.tileTotal, p.affectedBounds ? std::optional<RectD>(rectOf(*p.affectedBounds)) : std::nullopt);
    }
    checkpoint(cancel);
    // Works on a copy, so other holders of `previous` do not see it change.
    auto result = std::make_shared<Raster16>(*previous);
    if (m_model->reach() > 0) {
        // The changed tiles as a full run over the whole image makes them; the count stays the plan's.
        int64_t changedTotal = 0;
        // Recomputing the changed tiles is enough as long as the reach is no larger than
        // `kOverlap`. A dirty pixel that lies in one tile only is then further than the reach from
        // any edge shared with a neighbour, and one in an overlap marks both tiles as changed.
        for (const LocalComponent& component : p.components)
            changedTotal += int64_t(component.changed.size());
        int64_t done = 0;
        for (const LocalComponent& component : p.components)
            for (const TileDescriptor& changed : component.changed) {
                checkpoint(cancel);
                // The step callback is left empty because progress here counts tiles; parts of a
                // tile would make it jump back.
                m_model->predictArea(*source, changed.rect, *result, {{}, cancel});
                if (onProgress)
                    onProgress(double(++done) / double(changedTotal));
            }
        checkpoint(cancel);
        return {result, p.localTileTotal, p.tileTotal, false, rectOf(*p.affectedBounds)};
    }
    std::vector<float> tile(std::size_t(3 * side * side));
    int64_t processed = 0;
    for (const LocalComponent& component : p.components) {
        const TilePixelRect& bounds = component.bounds;
        const int64_t boundsWidth = bounds.maxX - bounds.minX;
        // Marks the pixels of the changed tiles within the bounds. Two changed tiles that overlap
        // only at a corner leave two corners of their bounds unmarked; there some covering tiles
        // may be missing from the sums, so the previous pixels have to stay.
        std::vector<std::uint8_t> mask(std::size_t(bounds.area()), 0);
        for (const TileDescriptor& changed : component.changed)
            for (int64_t y = changed.rect.minY; y < changed.rect.maxY; ++y)
                std::fill_n(mask.begin() + (y - bounds.minY) * boundsWidth + (changed.rect.minX - bounds.minX),
                            changed.rect.maxX - changed.rect.minX, std::uint8_t(1));
        Accumulator sums(bounds);
        // For a marked pixel the contributors include every tile of the grid that covers it, in
        // grid order and with weights taken from the image's size, not the bounds'. The sums are
        // therefore those of a full run, and no seam appears at the edge of the update.
        for (const TileDescriptor& contributor : component.contributors) {
            checkpoint(cancel);
            fillTile(*source, contributor.x, contributor.y, side, tile);
            const std::vector<float> output = m_model->predict(tile);
            checkpoint(cancel);
            sums.add(output, side, contributor.x, contributor.y, featherWeights(contributor.x, side, width),
                     featherWeights(contributor.y, side, height));
            ++processed;
            if (onProgress)
                onProgress(double(processed) / double(p.localTileTotal));
        }
        checkpoint(cancel);
        const std::size_t plane = std::size_t(bounds.area());
        for (int64_t y = bounds.minY; y < bounds.maxY; ++y) {
            for (int64_t x = bounds.minX; x < bounds.maxX; ++x) {
                const std::size_t at = std::size_t((y - bounds.minY) * boundsWidth + (x - bounds.minX));
                // Skipping comes before the division, since an unmarked pixel may have a weight of
                // zero.
                if (!mask[at])
                    continue;
                const float weight = sums.weight[at];
                std::uint16_t* out = result->pixel(int(x), int(y));
                out[0] = toWord(sums.colour[at] / weight);
                out[1] = toWord(sums.colour[plane + at] / weight);
                out[2] = toWord(sums.colour[2 * plane + at] / weight);
                // Taken from the source, as the previous result may hold an older value.
                out[3] = source->pixel(int(x), int(y))[3];
            }
        }
    }
    checkpoint(cancel);
    return {result, processed, p.tileTotal, false, rectOf(*p.affectedBounds)};
}

std::future<ModelPassResult<LocalUpdateResult>> DenoisePass::updatedDenoisedImage(RasterHandle source, RasterHandle previousDenoised,
                                                                 std::vector<RectD> dirtyRects, bool allowFullFallback,
                                                                 PassProgress onProgress, PassCancellation cancellation)
{
    return submit<LocalUpdateResult>(*m_queue, [this, source = std::move(source), previous = std::move(previousDenoised),
                                                rects = std::move(dirtyRects), allowFullFallback,
                                                onProgress = std::move(onProgress), cancellation = std::move(cancellation)] {
        return runUpdate(source, previous, rects, allowFullFallback, onProgress, cancellation.get());
    });
}

// Mixes the processed image into the original by `amount` percent, on the words as stored. The
// fourth channel stays the original's. `amount` itself is not limited, only the resulting words
// are.
Raster16 DenoisePass::blend(const Raster16& original, const Raster16& processed, double amount, BlendMode mode)
{
    if (original.width != processed.width || original.height != processed.height)
        throw ModelPassError(ModelPassErrorKind::contextCreationFailed, "Denoise buffers could not be created");
    Raster16 result = original;
    const float a = float(amount / 100.0);
    const std::size_t count = std::size_t(original.width) * std::size_t(original.height);
    for (std::size_t p = 0; p < count; ++p) {
        const std::uint16_t* o = original.pixels.data() + p * 4;
        const std::uint16_t* q = processed.pixels.data() + p * 4;
        std::uint16_t* out = result.pixels.data() + p * 4;
        // Luma of the original minus that of the processed pixel. The weights add up to 1, so
        // adding this difference to all three channels moves the luma by exactly that much.
        float lumaDifference = 0;
        if (mode != BlendMode::full)
            lumaDifference = 0.2126f * (float(o[0]) - float(q[0])) + 0.7152f * (float(o[1]) - float(q[1])) +
                             0.0722f * (float(o[2]) - float(q[2]));
        for (int c = 0; c < 3; ++c) {
            const float oc = float(o[c]);
            float value = 0;
            // Take original (1000, 2000, 3000), processed (1100, 1900, 3000) and amount 100. The
            // luma difference is -21.26 + 71.52 = 50.26. `chromaOnly` gives (1150, 1950, 3050),
            // the processed colour at the original luma; `lumaOnly` gives (950, 1950, 2950), the
            // original shifted to the processed luma.
            switch (mode) {
            case BlendMode::full: value = oc + a * (float(q[c]) - oc); break;
            case BlendMode::chromaOnly: value = oc + a * ((float(q[c]) + lumaDifference) - oc); break;
            case BlendMode::lumaOnly: value = oc + a * -lumaDifference; break;
            }
            out[c] = std::uint16_t(std::lround(std::clamp(value, 0.0f, 65535.0f)));
        }
    }
    return result;
}

std::future<ModelPassResult<RasterHandle>> DenoisePass::blended(RasterHandle original, RasterHandle processed, double amount, BlendMode mode)
{
    // Uses the shared blend queue, so a blend does not line up behind this pass's denoise jobs.
    // The job holds both rasters and no `this`; neither handle may be null.
    return submit<RasterHandle>(blendQueue(), [original = std::move(original), processed = std::move(processed), amount, mode] {
        return RasterHandle(std::make_shared<Raster16>(blend(*original, *processed, amount, mode)));
    });
}

// The flag form cannot ask for `lumaOnly`; false means a full blend.
std::future<ModelPassResult<RasterHandle>> DenoisePass::blended(RasterHandle original, RasterHandle processed, double amount, bool chromaOnly)
{
    return blended(std::move(original), std::move(processed), amount, chromaOnly ? BlendMode::chromaOnly : BlendMode::full);
}

}  // namespace ovelmere::editing
