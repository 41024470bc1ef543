#pragma once

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere::faces {

class FaceRecognitionIndexBuilder;

// What the processing status and the gallery's job strip show of the builder.
FaceIndexState faceIndexState(const FaceRecognitionIndexBuilder& builder);

}  // namespace ovelmere::faces
