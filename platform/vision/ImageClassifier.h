#pragma once

#include <vector>

#include "platform/vision/VisionTypes.h"

namespace ovelmere::platform {

// Scene classification. No classification model ships with Ovelmere: the answer is
// always an empty list, which callers read as "nothing recognised".
class ImageClassifier {
public:
    std::vector<ClassificationObservation> classify(const RgbImageView& image) const;
    // Whether classify() can ever answer with labels.
    bool isAvailable() const { return false; }
};

}  // namespace ovelmere::platform
