#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "app/search/SearchModelIdentity.h"

namespace ovelmere::search {

using EncoderSession = std::shared_ptr<Ort::Session>;

struct VisionModelNotLoaded {
    bool operator==(const VisionModelNotLoaded&) const = default;
};
struct VisionModelLoaded {
    EncoderSession model;
};
struct VisionModelUnavailable {
    std::string reason;
    // True when this build or machine cannot use the encoder at all (missing files, failed
    // sanity check); false when loading failed three times and may work after a restart.
    bool unusable = false;
    // True when only the model's files were missing: placed in the folder later, they are loaded
    // the next time the model is asked for.
    bool filesMissing = false;
};
using VisionModelState = std::variant<VisionModelNotLoaded, VisionModelLoaded, VisionModelUnavailable>;

// A vector as the encoder produced it, or why this one prediction failed.
using ImageEmbeddingResult = std::variant<std::vector<float>, std::string>;
// A unit-length text embedding, or the user's message.
using TextEmbeddingResult = std::variant<std::vector<float>, std::string>;

struct SanityOutcome {
    bool passed = false;
    std::string detail{};
};

// The sanity check's verdict on a cosine: finite and at least 0.995 passes.
SanityOutcome sanityOutcomeForCosine(double cosine);
// 768 little-endian floats, exactly 3072 bytes; nothing for any other file.
std::optional<std::vector<float>> readReferenceVector(const std::filesystem::path& file);
// {"token_ids": [64 whole numbers from 0 to 255999]}; nothing for any other shape.
std::optional<std::vector<int32_t>> readReferenceTokenIds(const std::filesystem::path& file);

// The image and text encoders of the search model, loaded on demand from the models folder and
// proven against the sanity references beside them. Three failed loads (with pauses of 10 s and
// 30 s between them), a missing file or a failed sanity check keep an encoder unavailable for the
// life of the holder. Any thread may call: each encoder's load runs under its own lock, and
// predictions run outside every lock on a shared session, several at once.
class SearchModelHolder {
public:
    using Clock = std::function<double()>;  // seconds since boot

    static inline const std::string kUserMessage{kSearchUnavailableMessage};

    explicit SearchModelHolder(std::filesystem::path modelsFolder, int intraOpThreads = 0, Clock uptimeSeconds = {});

    // Nothing once the image encoder is loaded and proven; otherwise the reason it is not.
    std::optional<std::string> loadVisionModel();
    VisionModelState visionModelState() const;
    // A loaded encoder goes back to not loaded (its note cleared); any other state stays.
    void releaseVisionModel();
    std::optional<std::string> visionFailureNote() const;

    // `planes` are the 196608 floats of the model input.
    static ImageEmbeddingResult embedImage(Ort::Session& model, std::span<const float> planes);

    // Nothing once the text encoder is loaded; otherwise the user's message (details are logged).
    std::optional<std::string> loadTextModel();
    // 64 token ids in; a unit-length embedding or the user's message out.
    TextEmbeddingResult embedText(std::span<const int32_t> tokenIds);
    // The text prediction itself, unnormalised.
    static ImageEmbeddingResult predictText(Ort::Session& model, std::span<const int32_t> tokenIds);

    const std::filesystem::path& modelsFolder() const { return m_folder; }

private:
    struct TextModelUnavailable {
        std::string reason;
        bool filesMissing = false;
    };
    using TextModelState = std::variant<VisionModelNotLoaded, VisionModelLoaded, TextModelUnavailable>;

    struct Strikes {
        int64_t count = 0;
        double retryAt = 0;
    };

    void latchVision(std::string reason, bool unusable, bool filesMissing = false);
    bool visionFilesPresent() const;
    bool textFilesPresent() const;
    void setVisionNote(std::optional<std::string> note);

    std::filesystem::path m_folder;
    int m_intraOpThreads;
    Clock m_uptime;

    mutable std::mutex m_visionLock;
    VisionModelState m_vision = VisionModelNotLoaded{};
    Strikes m_visionStrikes{};
    mutable std::mutex m_noteLock;
    std::optional<std::string> m_visionNote{};

    mutable std::mutex m_textLock;
    TextModelState m_text = VisionModelNotLoaded{};
    Strikes m_textStrikes{};
};

}  // namespace ovelmere::search
