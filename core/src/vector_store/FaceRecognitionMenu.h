#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_worker/CatalogueWorker.h"
#include "faces/FaceRecognitionMenuStates.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The faces that have a stored embedding of one contract, by analysed photo and face index
// (the task). No store or no table yet is an empty set.
Expected<std::set<AnalyzedFaceKey>> embeddedFaceKeysTask(std::string_view modelVersion,
                                                         std::string_view preprocessingVersion);

// The operation: asks the vector store on its runtime which faces are indexed, then hands
// the catalogue reads to the catalogue worker (strict: a fault there is raised again here).
// When the store cannot be asked the states say so and count no indexed face.
std::vector<FaceRecognitionMenuState> faceRecognitionMenuStates(CatalogueWorkers& workers, std::vector<int64_t> ids,
                                                                std::string algorithmVersion, std::string modelVersion,
                                                                std::string preprocessingVersion);

}  // namespace ovelmere::core
