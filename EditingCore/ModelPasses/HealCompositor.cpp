/*
 * Carries an image through a sequence of heal runs, replacing the current image after each one so
 * that later spots see earlier repairs. healRuns splits the spots into runs; clone and donor runs
 * go through the engine, while the others turn the image into a raster, hand it to the inpainter
 * and turn it back. HealCompositor::bake adds lookup tables for negatives, and bakedImage queues
 * bake and turns its exceptions into failure values.
 */
#include "EditingCore/ModelPasses/HealCompositor.h"

#include "EditingCore/ModelPasses/SharpenDomain.h"
#include "EditingCore/ModelPasses/TileRaster.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere::editing {

ImageHandle bakeHealSpots(NegativeConversionEngine& engine, const TileInpainter* inpainter, const ImageHandle& source,
                          const std::vector<HealSpot>& spots, HealTagSet tags, const PositiveDomainLUTs* positiveDomain)
{
    if (spots.empty())
        return source;
    // Handing this flag to healRuns is what makes dereferencing the inpainter below valid: when it
    // is false, the list must hold no model run. A 4000 x 500 image counts as unavailable because
    // both sides need 512.
    const bool modelAvailable = inpainter && source->width() >= 512 && source->height() >= 512;
    ImageHandle current = source;
    for (const HealRun& run : healRuns(spots, modelAvailable, tags)) {
        if (run.path == HealRunPath::clone || run.path == HealRunPath::donorLevelMatch) {
            EngineResult<ImageHandle> cloned = engine.renderHealedSource(current, run.spots).get();
            if (!cloned.value)
                throw HealEngineFailure(*cloned.error);
            current = *cloned.value;
            // A donor run whose reach misses the image keeps its plain clone result and is spared
            // the raster round trip.
            if (run.path == HealRunPath::clone || !donorReachTouchesImage(run.spots, current->width(), current->height()))
                continue;
            Raster16 raster = rasterFromImage(*current);
            matchDonorLevels(raster, run.spots);
            // The result goes into a new image, so the caller's source is not written to.
            current = std::make_shared<FloatImage>(imageFromRaster(raster));
            continue;
        }
        Raster16 raster = rasterFromImage(*current);
        const auto behavior = run.path == HealRunPath::mlLegacy ? HealMaskBehavior::legacyCoreOnly : HealMaskBehavior::fullFeather;
        const auto geometry = run.path == HealRunPath::mlFullFeatherWideContext ? HealWindowGeometry::wideContext()
                                                                                : HealWindowGeometry::standard();
        compositeHealModelRun(raster, run.spots, behavior, geometry, *inpainter, positiveDomain);
        current = std::make_shared<FloatImage>(imageFromRaster(raster));
    }
    return current;
}

HealCompositor::HealCompositor(NegativeConversionEngine& engine, std::shared_ptr<const TileInpainter> runtime, std::string queueLabel,
                               std::string threadName, HealTagSet tags)
    : m_engine(engine),
      m_runtime(std::move(runtime)),
      m_tags(tags),
      m_queue(std::make_unique<platform::SerialQueue>(std::move(queueLabel), std::move(threadName)))
{
}

// Defined here because deleting the queue needs the complete SerialQueue type. The queue is
// declared last, so it is destroyed first, while the runtime still exists.
HealCompositor::~HealCompositor() = default;

ImageHandle HealCompositor::bake(const ImageHandle& source, const std::vector<HealSpot>& spots,
                                 const std::optional<NegativeAutoAnalysis>& analysis, std::optional<FilmType> filmType) const
{
    std::optional<PositiveDomainLUTs> tables;
    // An empty film type equals neither value, so dereferencing it below is valid.
    if (analysis && (filmType == FilmType::blackAndWhite || filmType == FilmType::colorNegative))
        tables = PositiveDomainLUTs{SharpenDomain::forwardLUTs(*analysis, *filmType), SharpenDomain::inverseLUTs(*analysis, *filmType)};
    return bakeHealSpots(m_engine, m_runtime.get(), source, spots, m_tags, tables ? &*tables : nullptr);
}

std::future<ModelPassResult<ImageHandle>> HealCompositor::bakedImage(ImageHandle source, std::vector<HealSpot> spots,
                                                                     std::optional<NegativeAutoAnalysis> analysis,
                                                                     std::optional<FilmType> filmType)
{
    auto promise = std::make_shared<std::promise<ModelPassResult<ImageHandle>>>();
    auto future = promise->get_future();
    // The task works through this compositor and its engine reference, so both must still exist
    // when it runs.
    m_queue->async([this, promise, source = std::move(source), spots = std::move(spots), analysis = std::move(analysis), filmType] {
        ModelPassResult<ImageHandle> result;
        try {
            result.value = bake(source, spots, analysis, filmType);
        } catch (const HealEngineFailure& error) {
            // Must come before the ModelPassError handler: that is the base class and would catch
            // this error without keeping the engine's own failure.
            result.failure = ModelPassFailure{error.kind(), error.what(), false, error.failure()};
        } catch (const ModelPassError& error) {
            result.failure = ModelPassFailure{error.kind(), error.what(), false};
        } catch (const std::exception& error) {
            result.failure = ModelPassFailure{ModelPassErrorKind::contextCreationFailed, error.what(), false};
        }
        promise->set_value(std::move(result));
    });
    return future;
}

std::optional<std::string> HealCompositor::fullFeatherEngine() const
{
    if (!m_runtime)
        return std::nullopt;
    return fullFeatherEngine(m_runtime->modelVersion());
}

}  // namespace ovelmere::editing
