/*
 * Answers with an empty list whatever the image holds.
 */
#include "platform/vision/ImageClassifier.h"

namespace ovelmere::platform {

std::vector<ClassificationObservation> ImageClassifier::classify(const RgbImageView&) const
{
    return {};
}

}  // namespace ovelmere::platform
