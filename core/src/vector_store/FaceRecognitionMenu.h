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

// The operation's first half: asks the vector store on its runtime which faces are indexed,
// waiting for its answer; the second half is faceRecognitionMenuStatesJob (strict). When the
// store cannot be asked the answer says so, and the states count no indexed face.
EmbeddedFaces faceRecognitionMenuIndexedFaces(std::string modelVersion, std::string preprocessingVersion);

}  // namespace ovelmere::core
