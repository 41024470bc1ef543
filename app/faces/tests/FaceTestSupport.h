/*
 * Shared helpers for the face tests: a Qt application on demand, an event-pumping wait, coroutines
 * that finish at once, a temporary model folder and a generated thumbnail.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <QApplication>
#include <QImage>
#include <qcoro/qcorotask.h>

#include "app/faces/FaceEmbedder.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::faces::testing {

// QApplication keeps references to argc and argv, so they are static and outlive this call.
// Repeated calls reuse the existing instance, which is not deleted here.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "AppFacesTests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

// Pumps the caller's event loop so that queued Qt work can make done() true. The condition is
// tested before the deadline, so a result that is already there counts even with a zero limit.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The value is taken by copy or move into the coroutine frame, so the task does not depend on the
// caller's variable.
template <typename T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

inline QCoro::Task<void> finished()
{
    co_return;
}

// A models folder holding a tiny net of the embedder's shape, and its own load state.
struct TinyFaceModel {
    ovelmere::testing::TempDir folder;
    std::vector<std::string> logged;
    // Declared last so that it is destroyed first, while the folder and the log it refers to still
    // exist.
    std::unique_ptr<FaceModelLoadState> state;

    // outputs 128 and weightScale above 0: a working net; 0 with a zero bias: an all-zero output.
    explicit TinyFaceModel(bool present = true, int64_t outputs = 128, float weightScale = 0.01f, float bias = 0.1f)
    {
        if (present)
            ovelmere::testing::writeEmbeddingModel(folder / (std::string(kFaceEmbeddingModelResource) + ".onnx"),
                                                   faceEmbeddingModelMetadata().inputSize, outputs, weightScale,
                                                   std::vector<float>(size_t(outputs), bias));
        // The log callback captures this, so the object must stay where it was constructed.
        state = std::make_unique<FaceModelLoadState>(FaceModelLoadState::Environment{
            .modelsFolder = folder.path(), .log = [this](const std::string& line) { logged.push_back(line); }});
    }
};

// A thumbnail of coloured bands, so every face box holds different pixels.
inline void writeThumbnail(const std::filesystem::path& file, int width = 320, int height = 240)
{
    // Each channel wraps at 256 with its own step; the pixel at x 10, y 20 becomes (70, 100, 90).
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    // QImage::save does not create missing folders.
    std::filesystem::create_directories(file.parent_path());
    image.save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace ovelmere::faces::testing
