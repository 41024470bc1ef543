#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/EngineResources.h"
#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/HealSpot.h"
#include "EditingCore/Engine/ConversionEngine.h"
#include "EditingCore/ModelPasses/HealRuns.h"
#include "EditingCore/ModelPasses/TileModel.h"

namespace ovelmere::platform {
class SerialQueue;
}

namespace ovelmere::editing {

// A clone heal the rendering engine could not render: carries the engine's failure unchanged.
class HealEngineFailure : public ModelPassError {
public:
    explicit HealEngineFailure(EngineFailure failure)
        : ModelPassError(ModelPassErrorKind::contextCreationFailed, std::string(errorDescription(failure))), m_failure(failure)
    {
    }
    const EngineFailure& failure() const { return m_failure; }

private:
    EngineFailure m_failure;
};

// Bakes the spots run by run on the caller's thread, each run on the previous run's output: clone
// runs by the engine's clone heal, donor runs by the clone heal and a level match, model runs by
// the inpainter in 512 windows (through `positiveDomain` when given). `tags` says which endings
// choose which run. Without an inpainter, or on an image under 512 on a side, model spots are
// cloned. An empty list gives the source itself.
// Throws HealEngineFailure for a failed clone heal, ModelPassError or the inpainter's error.
ImageHandle bakeHealSpots(NegativeConversionEngine& engine, const TileInpainter* inpainter, const ImageHandle& source,
                          const std::vector<HealSpot>& spots, HealTagSet tags, const PositiveDomainLUTs* positiveDomain = nullptr);

// The engine's own heal baker. With a negative's analysis and a black-and-white or colour-negative
// film type, the model paints a positive rendition of the negative and only its change is put back.
class HealCompositor {
public:
    // The queue's label and thread name name the compositor's owner; `tags` the endings it reads
    // (the editor's compositor bakes its donor and wide-context spots through this one).
    HealCompositor(NegativeConversionEngine& engine, std::shared_ptr<const TileInpainter> runtime,
                   std::string queueLabel = std::string(EngineResources::queueLabelPrefix) + ".healbake", std::string threadName = "healbake",
                   HealTagSet tags = HealTagSet::engine);
    ~HealCompositor();

    // On the compositor's serial thread: bakes of all callers run one at a time.
    std::future<ModelPassResult<ImageHandle>> bakedImage(ImageHandle source, std::vector<HealSpot> spots,
                                                         std::optional<NegativeAutoAnalysis> analysis = std::nullopt,
                                                         std::optional<FilmType> filmType = std::nullopt);
    // The same on the caller's thread.
    ImageHandle bake(const ImageHandle& source, const std::vector<HealSpot>& spots,
                     const std::optional<NegativeAutoAnalysis>& analysis = std::nullopt,
                     std::optional<FilmType> filmType = std::nullopt) const;

    // The pixel rectangles the engine's bake of the spots changes.
    static std::vector<RectD> affectedRects(const std::vector<HealSpot>& spots, int64_t width, int64_t height)
    {
        return healDirtyRects(spots, width, height, HealWindowGeometry::wideContext(), HealTagSet::engine);
    }
    // The tag of full-feather spots: none without a runtime.
    std::optional<std::string> fullFeatherEngine() const;
    static std::string fullFeatherEngine(const std::string& modelVersion) { return modelVersion + kFullFeatherSuffix; }

private:
    NegativeConversionEngine& m_engine;
    std::shared_ptr<const TileInpainter> m_runtime;
    HealTagSet m_tags;
    std::unique_ptr<platform::SerialQueue> m_queue;
};

}  // namespace ovelmere::editing
