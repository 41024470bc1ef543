/*
 * Bakes heal spots into an image, run by run, on a serial queue of its own. healRuns() splits the
 * spots into runs that each name a path, and bake() hands each run the image the run before it
 * left, so later spots see earlier repairs. Clone and donor runs go through the engine, the others
 * through the inpainter on a raster copy. bakedImage() turns a standard exception into a failure
 * value, so the caller reads both outcomes from the same future.
 */
#include "app/editor/QXHealCompositor.h"

#include "EditingCore/ModelPasses/TileRaster.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere {

using editing::HealRunPath;
using editing::ImageHandle;
using editing::ModelPassError;
using editing::ModelPassErrorKind;

QXHealCompositor::QXHealCompositor(editing::NegativeConversionEngine& engine, std::shared_ptr<const editing::TileInpainter> inpainter)
    : m_engine(engine),
      m_inpainter(std::move(inpainter)),
      m_queue(std::make_unique<platform::SerialQueue>("com.quenmoor.Ovelmere.qxhealbake", "qxhealbake"))
{
}

QXHealCompositor::~QXHealCompositor() = default;

ImageHandle QXHealCompositor::bake(const ImageHandle& source, const std::vector<editing::HealSpot>& spots) const
{
    if (spots.empty())
        return source;
    // Both sides must reach 512: an image of 4000 by 500 counts as having no model. The inpainter
    // is dereferenced below without a further check, which rests on healRuns() naming model paths
    // only when this is true.
    const bool modelAvailable = m_inpainter && source->width() >= 512 && source->height() >= 512;
    ImageHandle current = source;
    for (const editing::HealRun& run : editing::healRuns(spots, modelAvailable)) {
        if (run.path == HealRunPath::clone || run.path == HealRunPath::donorLevelMatch) {
            // get() blocks the queue's thread until the engine is done, as the next run needs the
            // finished image. A failure throws out of bake(), so the runs already done are dropped
            // with it.
            editing::EngineResult<ImageHandle> cloned = m_engine.renderHealedSource(current, run.spots).get();
            if (!cloned.value)
                throw ModelPassError(ModelPassErrorKind::contextCreationFailed, std::string(editing::errorDescription(*cloned.error)));
            current = *cloned.value;
            if (run.path == HealRunPath::clone)
                continue;
            // A donor run is a clone whose levels are matched afterwards, so it works on the
            // engine's result and not on the image before it.
            editing::Raster16 raster = editing::rasterFromImage(*current);
            editing::matchDonorLevels(raster, run.spots);
            current = std::make_shared<editing::FloatImage>(editing::imageFromRaster(raster));
            continue;
        }
        editing::Raster16 raster = editing::rasterFromImage(*current);
        const auto behavior = run.path == HealRunPath::mlLegacy ? editing::HealMaskBehavior::legacyCoreOnly
                                                                : editing::HealMaskBehavior::fullFeather;
        const auto geometry = run.path == HealRunPath::mlFullFeatherWideContext ? editing::HealWindowGeometry::wideContext()
                                                                                : editing::HealWindowGeometry::standard();
        editing::compositeHealModelRun(raster, run.spots, behavior, geometry, *m_inpainter);
        current = std::make_shared<editing::FloatImage>(editing::imageFromRaster(raster));
    }
    return current;
}

std::future<editing::ModelPassResult<ImageHandle>> QXHealCompositor::bakedImage(ImageHandle source, std::vector<editing::HealSpot> spots)
{
    auto promise = std::make_shared<std::promise<editing::ModelPassResult<ImageHandle>>>();
    auto future = promise->get_future();
    // The task owns the image and the spots through its captures but reaches the engine and the
    // inpainter through this, so the compositor must still exist when it runs.
    m_queue->async([this, promise, source = std::move(source), spots = std::move(spots)] {
        editing::ModelPassResult<ImageHandle> result;
        try {
            result.value = bake(source, spots);
        } catch (const ModelPassError& error) {
            result.failure = editing::ModelPassFailure{error.kind(), error.what(), false};
        } catch (const std::exception& error) {
            result.failure = editing::ModelPassFailure{ModelPassErrorKind::contextCreationFailed, error.what(), false};
        }
        promise->set_value(std::move(result));
    });
    return future;
}

}  // namespace ovelmere
