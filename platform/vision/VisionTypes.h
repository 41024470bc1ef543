#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ovelmere::platform {

// Normalised image coordinates: 0 to 1 across the image, origin at the lower-left corner,
// y growing upwards.
struct VisionRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double area() const { return width * height; }
    friend bool operator==(const VisionRect&, const VisionRect&) = default;
};

double intersectionOverUnion(const VisionRect& a, const VisionRect& b);

struct FaceObservation {
    VisionRect boundingBox{};
    float confidence = 0;
};

struct ClassificationObservation {
    std::string identifier{};
    float confidence = 0;
};

// 8-bit pixels, rows from the top; 3 (RGB) or 4 (RGBA) bytes a pixel. Not owning.
struct RgbImageView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    int channels = 3;

    bool empty() const { return pixels == nullptr || width <= 0 || height <= 0; }
};

}  // namespace ovelmere::platform
