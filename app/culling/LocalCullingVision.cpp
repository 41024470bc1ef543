#include "app/culling/LocalCullingVision.h"

#include "platform/ml/ModelStore.h"
#include "platform/vision/LocalVisionRequestHandler.h"

namespace ovelmere {

namespace {

class OwningVision : public platform::VisionRequestHandler {
public:
    // One thread a session: the culling lanes run the photos side by side.
    explicit OwningVision(std::filesystem::path folder) : m_models(std::move(folder), 1), m_handler(m_models) {}

    platform::VisionPerformResult perform(const platform::RgbImageView& image,
                                          std::span<const platform::VisionRequestKind> requests) override
    {
        return m_handler.perform(image, requests);
    }

private:
    platform::ModelStore m_models;
    platform::LocalVisionRequestHandler m_handler;
};

}  // namespace

std::shared_ptr<platform::VisionRequestHandler> makeLocalCullingVision(std::filesystem::path modelsFolder)
{
    return std::make_shared<OwningVision>(std::move(modelsFolder));
}

}  // namespace ovelmere
