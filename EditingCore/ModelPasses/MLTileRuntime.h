#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/ModelPasses/TileModel.h"

namespace Ort {
struct Session;
}

namespace ovelmere::editing {

// The three shipped tile models, by resource name in the models folder.
struct TileModelInfo {
    std::string resourceName;  // "LaMa", "SCUNet", "NAFNet"
    std::string displayName;   // "Inpainting", "Denoise", "Sharpen": the start of every error text
    std::string modelVersion;
    int64_t side = 512;
    bool takesMask = false;
};

// One loaded tile model (an ONNX session), run on one tile at a time. It neither scales, clamps nor
// reorders values. Immutable after creation: any thread may predict, two runtimes at the same time.
class MLTileRuntime : public TileModel, public TileInpainter {
public:
    static const TileModelInfo& inpaintingInfo();
    static const TileModelInfo& denoiseInfo();
    static const TileModelInfo& sharpenInfo();
    static const std::string& inpaintingModelVersion();
    static const std::string& denoiseModelVersion();
    static const std::string& sharpenModelVersion();

    // Whether the model file is in the folder; nothing is loaded.
    static bool isAvailable(const std::filesystem::path& modelsFolder, const TileModelInfo& info);
    // Loads on the caller's thread; none when the model is missing or fails to load (logged).
    static std::shared_ptr<MLTileRuntime> make(const std::filesystem::path& modelsFolder, const TileModelInfo& info);
    // The same load on the process's model load threads; never throws.
    static std::future<std::shared_ptr<MLTileRuntime>> load(std::filesystem::path modelsFolder, TileModelInfo info);

    MLTileRuntime(TileModelInfo info, std::shared_ptr<Ort::Session> session);

    const std::string& modelVersion() const override { return m_info.modelVersion; }
    int64_t side() const override { return m_info.side; }
    const TileModelInfo& info() const { return m_info; }

    // 3 x side x side values in and out. Throws ModelPassError (badInput, badOutput) or, unchanged,
    // the Ort::Exception of a failing run.
    std::vector<float> predict(const std::vector<float>& tile) const override;
    // 786,432 image values and 262,144 mask values in, 786,432 out.
    std::vector<float> inpaint(const std::vector<float>& image, const std::vector<float>& mask) const override;

    // The fixed English text of a kind, the same for every model.
    static std::string errorText(ModelPassErrorKind kind);

private:
    std::vector<float> run(std::vector<float> image, std::optional<std::vector<float>> mask) const;
    [[noreturn]] void fail(ModelPassErrorKind kind) const;

    TileModelInfo m_info;
    std::shared_ptr<Ort::Session> m_session;
};

}  // namespace ovelmere::editing
