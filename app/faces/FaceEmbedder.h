#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

namespace Ort {
struct Session;
}

namespace ovelmere::faces {

// The contract every stored face vector carries: which net made it and how its input was made.
struct FaceEmbeddingModelMetadata {
    std::string modelName;
    std::string modelVersion;
    int64_t inputSize = 0;  // pixels; a crop must be exactly inputSize x inputSize
    std::string colorOrder;
    std::string normalization;
    int64_t embeddingDimension = 0;
    bool operator==(const FaceEmbeddingModelMetadata&) const = default;
};

// The face recognition net shipped in the models folder: 150 x 150 RGB in, 128 values out.
const FaceEmbeddingModelMetadata& faceEmbeddingModelMetadata();
inline constexpr char kFaceEmbeddingModelResource[] = "face_recognition_128";

struct FaceEmbeddingOutcome {
    enum class Kind { embedded, inputRejected, modelFailed };
    Kind kind = Kind::modelFailed;
    std::vector<float> vector{};  // embedded: the model's output divided by its length
    double norm = 0;              // embedded: the length of `vector` (1, or 0 for an all-zero output)

    // An embedding that can match: every value finite and a length above 0.
    bool isUsable() const;
};

// Where loading the one shared net stands: not loaded, loaded, or unavailable for the rest of
// the process (resource missing, or three failed loads with 10 s and 30 s back-offs between).
// Any thread may call; one lock serialises every reading and change and is held across a load.
class FaceModelLoadState {
public:
    struct Environment {
        std::filesystem::path modelsFolder;
        std::string resourceName = kFaceEmbeddingModelResource;
        std::function<double()> uptimeSeconds{};                    // empty: the monotonic clock
        std::function<void(const std::string&)> log{};              // empty: the "FaceEmbedder" log
        std::function<std::optional<std::string>()> loadFailure{};  // tests: a forced load error
    };

    explicit FaceModelLoadState(Environment environment);

    // The loaded net, or none (see the class comment).
    std::shared_ptr<Ort::Session> load();
    int64_t strikes() const;

private:
    enum class State { notLoaded, loaded, unavailable };

    Environment m_environment;
    mutable std::mutex m_mutex;
    State m_state = State::notLoaded;
    std::shared_ptr<Ort::Session> m_session{};
    int64_t m_strikes = 0;
    double m_nextAttempt = 0;
};

// The process's one load state, over the models folder beside the program.
FaceModelLoadState& sharedFaceModelLoadState();

// Turns one face crop into a unit-length vector with the shared net. Holds no state of its
// own: any number of instances share the one session, and lanes call it at the same time.
class FaceEmbedder {
public:
    // An embedder when the net is (or can now be) loaded; none otherwise.
    static std::optional<FaceEmbedder> load(FaceModelLoadState& state = sharedFaceModelLoadState());

    const FaceEmbeddingModelMetadata& metadata() const { return faceEmbeddingModelMetadata(); }
    // A crop of any other size than inputSize x inputSize is rejected before the net runs.
    FaceEmbeddingOutcome embedding(const QImage& crop) const;
    // Whether the net still answers at all: one run on an all-zero input.
    bool answersZeroInput() const;

private:
    explicit FaceEmbedder(std::shared_ptr<Ort::Session> session) : m_session(std::move(session)) {}
    std::optional<std::vector<float>> predict(std::vector<float> input) const;

    std::shared_ptr<Ort::Session> m_session;
};

}  // namespace ovelmere::faces
