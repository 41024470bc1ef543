#pragma once

#include <memory>

#include "EditingCore/Stages/NegativeAnalysisFunctions.h"

namespace ovelmere::platform {
class FaceRectangleDetector;
}

namespace ovelmere::editing {

// The analysis's face search backed by the platform's face detector: the image is shown to it as
// 8-bit sRGB. A detector that cannot load or run its model reports a failed detection (no faces).
FaceRectangleDetector platformFaceDetector(std::shared_ptr<platform::FaceRectangleDetector> detector);
// The process-wide platform detector on the models beside the program, created on first use.
FaceRectangleDetector defaultFaceDetector();

}  // namespace ovelmere::editing
