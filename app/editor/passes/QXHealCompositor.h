#pragma once

#include <future>
#include <memory>
#include <vector>

#include "EditingCore/ConversionModels/HealSpot.h"
#include "EditingCore/Engine/ConversionEngine.h"
#include "EditingCore/ModelPasses/HealCompositor.h"
#include "EditingCore/ModelPasses/HealRuns.h"
#include "EditingCore/ModelPasses/TileModel.h"

namespace ovelmere {

// The editor's heal baker: the spots are cut into runs by their engine identifiers and baked one
// run after another, each on the previous run's output — clone runs by the rendering engine's
// clone heal, donor runs by the clone heal and a level match, model runs by the inpainter in
// 512 windows. Without an inpainter (or on an image under 512 on a side) model spots are cloned.
// Pixel work runs on the compositor's own serial thread; callers hold the model lane meanwhile.
class QXHealCompositor {
public:
    QXHealCompositor(editing::NegativeConversionEngine& engine, std::shared_ptr<const editing::TileInpainter> inpainter);

    // An empty list gives the source itself.
    std::future<editing::ModelPassResult<editing::ImageHandle>> bakedImage(editing::ImageHandle source,
                                                                           std::vector<editing::HealSpot> spots)
    {
        return m_compositor.bakedImage(std::move(source), std::move(spots));
    }
    std::vector<editing::RectD> dirtyRects(const std::vector<editing::HealSpot>& spots, int64_t width, int64_t height) const
    {
        return editing::healDirtyRects(spots, width, height);
    }
    static std::optional<std::vector<editing::HealSpot>> spotDelta(const std::vector<editing::HealSpot>& from,
                                                                   const std::vector<editing::HealSpot>& to)
    {
        return editing::healChangedTail(from, to);
    }

    // The same bake on the caller's thread; throws ModelPassError or the inpainter's error.
    editing::ImageHandle bake(const editing::ImageHandle& source, const std::vector<editing::HealSpot>& spots) const
    {
        return m_compositor.bake(source, spots);
    }

private:
    editing::HealCompositor m_compositor;
};

}  // namespace ovelmere
