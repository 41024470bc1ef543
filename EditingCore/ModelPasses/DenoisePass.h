#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ModelPasses/TileModel.h"
#include "EditingCore/ModelPasses/TileRaster.h"

namespace ovelmere::platform {
class SerialQueue;
}

namespace ovelmere::editing {

// Called with the finished fraction on the pass's own thread, never on the caller's.
using PassProgress = std::function<void(double)>;
// Set by the caller to stop a run at its next checkpoint (between tiles).
using PassCancellation = std::shared_ptr<std::atomic<bool>>;

struct TileDescriptor {
    int64_t index = 0;
    int64_t x = 0;
    int64_t y = 0;
    TilePixelRect rect{};
};

struct LocalComponent {
    std::vector<TileDescriptor> changed{};
    std::vector<TileDescriptor> contributors{};
    TilePixelRect bounds{};
};

// What a localized update would do: nothing, run the components, or refuse for a full run.
struct LocalUpdatePlan {
    enum class Kind { zeroWork, localized, requiresFullPass };
    Kind kind = Kind::zeroWork;
    std::vector<LocalComponent> components{};
    int64_t localTileTotal = 0;
    int64_t tileTotal = 0;
    std::optional<TilePixelRect> affectedBounds{};
};

struct LocalUpdateResult {
    RasterHandle image{};
    int64_t processedTileCount = 0;
    int64_t totalTileCount = 0;
    bool usedFullPass = false;
    std::optional<RectD> affectedRect{};
};

struct LocalUpdateEstimate {
    int64_t plannedTileCount = 0;
    int64_t totalTileCount = 0;
    bool wouldUseFullPass = false;
    bool operator==(const LocalUpdateEstimate&) const = default;
};

// Runs a tile model over a whole image in overlapping tiles (overlap 64) stitched with feathered
// weights, so no seam shows. The same pass denoises or sharpens, by its model. Every run of one
// pass object executes on the pass's own serial thread, one after the other; two pass objects
// run independently.
class DenoisePass {
public:
    static constexpr int64_t kOverlap = 64;
    enum class BlendMode { full, chromaOnly, lumaOnly };

    explicit DenoisePass(std::shared_ptr<const TileModel> model);
    ~DenoisePass();

    const std::string& modelVersion() const { return m_model->modelVersion(); }
    const TileModel& model() const { return *m_model; }

    // The full run. Fails with ModelPassError's kinds, a cancellation, or the model's error.
    std::future<ModelPassResult<RasterHandle>> denoisedImage(RasterHandle source, PassProgress onProgress = {}, PassCancellation cancellation = {});
    // Rewrites only the tiles the changed rectangles (pixels, rows from the top) can reach, into a
    // copy of `previousDenoised`; falls back to a full run or refuses when that would not pay.
    std::future<ModelPassResult<LocalUpdateResult>> updatedDenoisedImage(RasterHandle source, RasterHandle previousDenoised,
                                                        std::vector<RectD> dirtyRects, bool allowFullFallback,
                                                        PassProgress onProgress = {}, PassCancellation cancellation = {});
    LocalUpdateEstimate localUpdateEstimate(int64_t width, int64_t height, const std::vector<RectD>& dirtyRects) const;

    // The same work on the caller's thread.
    Raster16 runFull(const Raster16& source, const PassProgress& onProgress, const std::atomic<bool>* cancel) const;
    LocalUpdateResult runUpdate(const RasterHandle& source, const RasterHandle& previous, const std::vector<RectD>& dirtyRects,
                                bool allowFullFallback, const PassProgress& onProgress, const std::atomic<bool>* cancel) const;

    static std::vector<int64_t> tileOrigins(int64_t length, int64_t side);
    static std::vector<float> featherWeights(int64_t origin, int64_t side, int64_t length);
    static LocalUpdatePlan plan(int64_t width, int64_t height, int64_t side, const std::vector<RectD>& dirtyRects);
    static std::string localUpdateRefusal(int64_t localTiles, int64_t totalTiles);

    // Mixes an image with its processed version by `amount` percent (not clamped), on the
    // process's one blend thread. Images of different sizes fail with contextCreationFailed.
    static std::future<ModelPassResult<RasterHandle>> blended(RasterHandle original, RasterHandle processed, double amount, BlendMode mode);
    static std::future<ModelPassResult<RasterHandle>> blended(RasterHandle original, RasterHandle processed, double amount, bool chromaOnly);
    static Raster16 blend(const Raster16& original, const Raster16& processed, double amount, BlendMode mode);

private:
    std::shared_ptr<const TileModel> m_model;
    std::unique_ptr<platform::SerialQueue> m_queue;
};

}  // namespace ovelmere::editing
