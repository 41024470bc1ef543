#pragma once

#include <filesystem>
#include <memory>

#include "platform/vision/VisionRequests.h"

namespace ovelmere {

// The analysis layer culling uses in the application: the local requests over the models beside
// the program. Owns its model store.
std::shared_ptr<platform::VisionRequestHandler> makeLocalCullingVision(std::filesystem::path modelsFolder);

}  // namespace ovelmere
