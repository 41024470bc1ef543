#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EditingCore/Stages/EngineErrors.h"

namespace ovelmere::editing {

struct Raster16;

// A half-open pixel rectangle (minX <= x < maxX), rows from the top.
struct TilePixelRect {
    int64_t minX = 0;
    int64_t minY = 0;
    int64_t maxX = 0;
    int64_t maxY = 0;
    bool overlaps(const TilePixelRect& other) const
    {
        return minX < other.maxX && other.minX < maxX && minY < other.maxY && other.minY < maxY;
    }
    int64_t area() const { return (maxX - minX) * (maxY - minY); }
    bool operator==(const TilePixelRect&) const = default;
};

// Why a model pass failed. The text of each case names the model that failed.
enum class ModelPassErrorKind { modelCompilationFailed, badInput, badOutput, localUpdateRequiresFullPass, contextCreationFailed };

class ModelPassError : public std::runtime_error {
public:
    ModelPassError(ModelPassErrorKind kind, const std::string& text) : std::runtime_error(text), m_kind(kind) {}
    ModelPassErrorKind kind() const { return m_kind; }

private:
    ModelPassErrorKind m_kind;
};

// How an asynchronous pass ended when it gave no result. Futures of passes carry values, never
// exceptions: an exception handed across threads in a future is not safe in every process that
// links this engine.
struct ModelPassFailure {
    ModelPassErrorKind kind = ModelPassErrorKind::contextCreationFailed;
    std::string message{};
    bool cancelled = false;
    // The rendering engine's own failure, as it reported it, when a step the pass handed to the
    // engine failed (`kind` then says nothing of its own; `message` is the engine's text).
    std::optional<EngineFailure> engineError{};
};

template <typename T>
struct ModelPassResult {
    std::optional<T> value{};
    std::optional<ModelPassFailure> failure{};  // set exactly when value is not
    bool ok() const { return value.has_value(); }
};

// Thrown at a pass's checkpoints once its caller asked it to stop.
class ModelPassCancelled : public std::runtime_error {
public:
    ModelPassCancelled() : std::runtime_error("The model pass was cancelled.") {}
};

// How a long predictArea reports: `onStep` with the fraction of the area done as parts of it
// finish, on the calling thread, and a stop asked through `cancel` honoured between parts (the
// call then throws ModelPassCancelled).
struct AreaRun {
    std::function<void(double)> onStep{};
    const std::atomic<bool>* cancel = nullptr;
};

// A model that maps one square tile of three float planes (red, green, blue, each side x side,
// rows top first) to a tile of the same shape. Implementations run on the caller's thread.
class TileModel {
public:
    virtual ~TileModel() = default;
    virtual const std::string& modelVersion() const = 0;
    virtual int64_t side() const = 0;
    virtual std::vector<float> predict(const std::vector<float>& tile) const = 0;
    // True when predict may run on several threads at once.
    virtual bool predictsConcurrently() const { return false; }
    // More than 0 when the output at a pixel depends only on the pixels within this many rows and
    // columns of it, wherever its tile lies: such a model can run over any part of an image at once.
    virtual int64_t reach() const { return 0; }
    // Writes `area` of `result` (the source's size; alpha the source's) from the same area of the
    // source and the reach() pixels around it. Only models with a reach are asked.
    virtual void predictArea(const Raster16& source, TilePixelRect area, Raster16& result, const AreaRun& run) const;
};

// A model that paints in the masked part of one 512 x 512 tile: an image of three planes and a mask
// of one plane (1 inside) give the painted image.
class TileInpainter {
public:
    virtual ~TileInpainter() = default;
    virtual const std::string& modelVersion() const = 0;
    virtual std::vector<float> inpaint(const std::vector<float>& image, const std::vector<float>& mask) const = 0;
};

}  // namespace ovelmere::editing
