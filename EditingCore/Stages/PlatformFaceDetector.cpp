/*
 * Adapts the platform's face detector to the callback that the negative analysis takes. The float
 * image becomes a packed 8-bit RGB buffer, and the boxes found come back as double rectangles with
 * their confidence. A failed search gives nullopt, whereas a search that finds no face gives an
 * empty list.
 */
#include "EditingCore/Stages/PlatformFaceDetector.h"

#include "EditingCore/Image/PixelBuffers.h"
#include "platform/ml/ModelStore.h"
#include "platform/vision/FaceRectangleDetector.h"

namespace ovelmere::editing {

FaceRectangleDetector platformFaceDetector(std::shared_ptr<platform::FaceRectangleDetector> detector)
{
    return [detector = std::move(detector)](const FloatImage& image) -> std::optional<std::vector<DetectedFace>> {
        if (!detector || image.empty())
            return std::nullopt;
        // The view below only points into this buffer, so it must stay alive until detect returns.
        // Rows have no padding: a width of 100 gives a stride of 300 bytes.
        const std::vector<uint8_t> pixels = toBuffer8(image, 3);
        const platform::RgbImageView view{pixels.data(), image.width(), image.height(),
                                          static_cast<std::size_t>(image.width()) * 3, 3};
        const auto observations = detector->detect(view);
        if (!observations)
            return std::nullopt;
        std::vector<DetectedFace> faces;
        faces.reserve(observations->size());
        for (const platform::FaceObservation& face : *observations) {
            const platform::VisionRect& box = face.boundingBox;
            faces.push_back({RectD{box.x, box.y, box.width, box.height}, static_cast<double>(face.confidence)});
        }
        return faces;
    };
}

FaceRectangleDetector defaultFaceDetector()
{
    // Function statics are initialised once, even when first calls race, and the store has to come
    // before the detector built on it.
    static const auto models = std::make_shared<const platform::ModelStore>(platform::modelsFolderBesideProgram());
    // The detector keeps a reference to its model store; both live for the rest of the process.
    static const auto detector = std::make_shared<platform::FaceRectangleDetector>(*models);
    return platformFaceDetector(detector);
}

}  // namespace ovelmere::editing
