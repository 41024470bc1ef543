/*
 * Locates, loads and runs ONNX models that work on one square tile of floats at a time. Static
 * records describe the inpainting, denoising and sharpening models; make turns such a record into
 * a runtime holding its session, and load does the same on another thread. Both predict and
 * inpaint check the input sizes and hand over to run, which builds the tensors, checks the output
 * and copies it out. Failed checks throw ModelPassError, while exceptions from the session reach
 * the caller unchanged.
 */
#include "EditingCore/ModelPasses/MLTileRuntime.h"

#include <array>
#include <cstring>

#include <onnxruntime_cxx_api.h>

#include "EditingCore/ConversionModels/EngineResources.h"
#include "platform/log/Logger.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere::editing {

namespace {

constexpr int64_t kTileSide = 512;
// The overlap only enters the version strings here; run works on whole tiles and knows nothing of
// their neighbours.
constexpr int64_t kTileOverlap = 64;

const platform::Logger& runtimeLog()
{
    static const platform::Logger log("com.quenmoor.EditingCore", "MLTileRuntime");
    return log;
}

bool hasOutputNamed(const Ort::Session& session, const char* name)
{
    Ort::AllocatorWithDefaultOptions allocator;
    // The allocated name is owned by a temporary that lives until the end of the full expression,
    // long enough for strcmp to read it.
    for (std::size_t i = 0; i < session.GetOutputCount(); ++i)
        if (std::strcmp(session.GetOutputNameAllocated(i, allocator).get(), name) == 0)
            return true;
    return false;
}

}  // namespace

const std::string& MLTileRuntime::inpaintingModelVersion()
{
    static const std::string version = "lama-fp16-coreml-1";
    return version;
}

const std::string& MLTileRuntime::denoiseModelVersion()
{
    // Built from the constants, so a new tile side or overlap also changes the version. With 512
    // and 64 the middle part reads 512ov64.
    static const std::string version =
        "scunet-color-real-psnr-fp16-" + std::to_string(kTileSide) + "ov" + std::to_string(kTileOverlap) + "-coreml-1";
    return version;
}

const std::string& MLTileRuntime::sharpenModelVersion()
{
    static const std::string version =
        "nafnet-gopro-w64-fp16-" + std::to_string(kTileSide) + "ov" + std::to_string(kTileOverlap) + "-autopos-coreml-1";
    return version;
}

const TileModelInfo& MLTileRuntime::inpaintingInfo()
{
    // Fetching the version through its function ensures that the string exists before it is
    // copied, whichever of the two is asked for first.
    static const TileModelInfo info{"LaMa", "Inpainting", inpaintingModelVersion(), kTileSide, true};
    return info;
}

const TileModelInfo& MLTileRuntime::denoiseInfo()
{
    static const TileModelInfo info{"SCUNet", "Denoise", denoiseModelVersion(), kTileSide, false};
    return info;
}

const TileModelInfo& MLTileRuntime::sharpenInfo()
{
    static const TileModelInfo info{"NAFNet", "Sharpen", sharpenModelVersion(), kTileSide, false};
    return info;
}

// Uses the same lookup as make but does not open the model, so a file that is found here may still
// fail to load there.
bool MLTileRuntime::isAvailable(const std::filesystem::path& modelsFolder, const TileModelInfo& info)
{
    return EngineResources::locateModel(info.resourceName, EngineResources::foldersAround(modelsFolder)).has_value();
}

std::shared_ptr<MLTileRuntime> MLTileRuntime::make(const std::filesystem::path& modelsFolder, const TileModelInfo& info)
{
    const std::optional<std::filesystem::path> located =
        EngineResources::locateModel(info.resourceName, EngineResources::foldersAround(modelsFolder));
    if (!located) {
        runtimeLog().error(info.resourceName + ".onnx is not in the models folder " + modelsFolder.string());
        return nullptr;
    }
    // The lookup covers the folders given by foldersAround, so the store is opened on the folder
    // where the file was found, not on modelsFolder.
    platform::ModelLoadResult loaded = platform::ModelStore(located->parent_path()).load(info.resourceName);
    if (!loaded.ok()) {
        runtimeLog().error(info.resourceName + " failed to load: " + loaded.errorMessage);
        return nullptr;
    }
    return std::make_shared<MLTileRuntime>(info, std::shared_ptr<Ort::Session>(std::move(loaded.session)));
}

std::future<std::shared_ptr<MLTileRuntime>> MLTileRuntime::load(std::filesystem::path modelsFolder, TileModelInfo info)
{
    // The async policy starts the load at once instead of waiting for get. A future from
    // std::async blocks in its destructor until the task ends, so dropping the result waits for
    // the load.
    return std::async(std::launch::async, [folder = std::move(modelsFolder), info = std::move(info)] { return make(folder, info); });
}

MLTileRuntime::MLTileRuntime(TileModelInfo info, std::shared_ptr<Ort::Session> session)
    : m_info(std::move(info)), m_session(std::move(session))
{
}

std::string MLTileRuntime::errorText(ModelPassErrorKind kind)
{
    // One text per kind, whichever model runs.
    switch (kind) {
    case ModelPassErrorKind::modelCompilationFailed: return "Inpainting model failed to load";
    case ModelPassErrorKind::badInput: return "Inpainting input had the wrong shape";
    case ModelPassErrorKind::badOutput: return "Inpainting model returned an unexpected result";
    default: return "Inpainting model failed";
    }
}

void MLTileRuntime::fail(ModelPassErrorKind kind) const
{
    throw ModelPassError(kind, errorText(kind));
}

std::vector<float> MLTileRuntime::predict(const std::vector<float>& tile) const
{
    // The tile is flat, so only its length can be checked; the order of channels and rows is up to
    // the caller.
    if (int64_t(tile.size()) != 3 * m_info.side * m_info.side)
        fail(ModelPassErrorKind::badInput);
    return run(tile, std::nullopt);
}

std::vector<float> MLTileRuntime::inpaint(const std::vector<float>& image, const std::vector<float>& mask) const
{
    if (int64_t(image.size()) != 3 * kTileSide * kTileSide || int64_t(mask.size()) != kTileSide * kTileSide)
        fail(ModelPassErrorKind::badInput);
    return run(image, mask);
}

// Taken by value because the tensors need non-const memory and borrow it without copying. Both
// vectors must therefore stay untouched until Run returns.
std::vector<float> MLTileRuntime::run(std::vector<float> image, std::optional<std::vector<float>> mask) const
{
    const int64_t side = m_info.side;
    const std::size_t count = std::size_t(3 * side * side);
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::array<int64_t, 4> imageShape{1, 3, side, side};
    const std::array<int64_t, 4> maskShape{1, 1, side, side};
    std::vector<Ort::Value> inputs;
    // Names and tensors are matched by position, so whatever is added to one list must be added to
    // the other in the same order.
    std::vector<const char*> inputNames{"image"};
    inputs.push_back(Ort::Value::CreateTensor<float>(memory, image.data(), image.size(), imageShape.data(), imageShape.size()));
    if (mask) {
        inputs.push_back(Ort::Value::CreateTensor<float>(memory, mask->data(), mask->size(), maskShape.data(), maskShape.size()));
        inputNames.push_back("mask");
    }
    const char* outputNames[] = {"output"};
    // Checked before the run, so a model without this output is reported as badOutput and not as
    // an exception from the runtime.
    if (!hasOutputNamed(*m_session, outputNames[0]))
        fail(ModelPassErrorKind::badOutput);
    // A failing run throws the runtime's own exception to the caller.
    std::vector<Ort::Value> outputs =
        m_session->Run(Ort::RunOptions{nullptr}, inputNames.data(), inputs.data(), inputs.size(), outputNames, 1);
    if (outputs.size() != 1 || !outputs[0].IsTensor())
        fail(ModelPassErrorKind::badOutput);
    const auto info = outputs[0].GetTensorTypeAndShapeInfo();
    // Only the element count is compared, not the shape: {1, 3, side, side} and {3, side, side}
    // both pass.
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || info.GetElementCount() != count)
        fail(ModelPassErrorKind::badOutput);
    const float* values = outputs[0].GetTensorData<float>();
    // The copy is needed because outputs releases its buffer on return.
    return std::vector<float>(values, values + count);
}

}  // namespace ovelmere::editing
