#include "platform/ml/ModelStore.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace ovelmere::platform {

std::filesystem::path modelsFolderBesideProgram()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::filesystem::current_path() / "models";
    return program.parent_path() / "models";
}

void turnOffRuntimeTelemetry()
{
    // Turning the events off on the environment does not stop that file; this variable, read when
    // the environment is made, does. Set only when needed: setenv races getenv on other threads.
    const char* value = std::getenv("ORT_DISABLE_TELEMETRY");
    if (!value || std::string_view(value) != "1")
        ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
}

Ort::Env& onnxEnvironment()
{
    // Errors only: every session load warns about initializers its optimizer drops, one line each,
    // which buried the program's own log under hundreds of lines per culling pass.
    // Never destroyed: a model still loading on a worker thread when the process exits would use
    // an environment that static destruction had already torn down.
    static Ort::Env* const environment = [] {
        auto* env = new Ort::Env(ORT_LOGGING_LEVEL_ERROR, "Ovelmere");
        env->DisableTelemetryEvents();
        return env;
    }();
    return *environment;
}

namespace {

// Set while the process loads, before any thread exists: set by the first model load on a
// worker, setenv could move the environment under a getenv on another thread and crash it.
[[maybe_unused]] const bool telemetryOffAtLoad = (turnOffRuntimeTelemetry(), true);

struct LoadsInFlight {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

LoadsInFlight& loadsInFlight()
{
    static auto* loads = new LoadsInFlight;  // lives until exit, past every static destructor
    return *loads;
}

// Counts one load for as long as it runs.
class LoadInFlight {
public:
    LoadInFlight()
    {
        const std::lock_guard lock(loadsInFlight().mutex);
        ++loadsInFlight().count;
    }
    ~LoadInFlight()
    {
        LoadsInFlight& loads = loadsInFlight();
        const std::lock_guard lock(loads.mutex);
        if (--loads.count == 0)
            loads.ended.notify_all();
    }
    LoadInFlight(const LoadInFlight&) = delete;
    LoadInFlight& operator=(const LoadInFlight&) = delete;
};

}  // namespace

bool awaitModelLoadsInFlight(std::chrono::milliseconds limit)
{
    LoadsInFlight& loads = loadsInFlight();
    std::unique_lock lock(loads.mutex);
    return loads.ended.wait_for(lock, limit, [&] { return loads.count == 0; });
}

ModelStore::ModelStore(std::filesystem::path folder, int intraOpThreads)
    : m_folder(std::move(folder)), m_intraOpThreads(intraOpThreads)
{
}

std::filesystem::path ModelStore::pathOf(std::string_view resourceName) const
{
    return m_folder / (std::string(resourceName) + ".onnx");
}

bool ModelStore::has(std::string_view resourceName) const
{
    std::error_code error;
    return std::filesystem::is_regular_file(pathOf(resourceName), error);
}

ModelLoadResult ModelStore::load(std::string_view resourceName) const
{
    const auto path = pathOf(resourceName);
    if (!has(resourceName))
        return {.errorMessage = "The model \"" + std::string(resourceName) + "\" is not installed at \"" + path.string() + "\"."};
    const LoadInFlight counted;
    try {
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads(m_intraOpThreads);
        options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
        return {.session = std::make_unique<Ort::Session>(onnxEnvironment(), path.c_str(), options)};
    } catch (const Ort::Exception& error) {
        return {.errorMessage = "The model \"" + std::string(resourceName) + "\" could not be loaded: " + error.what()};
    }
}

}  // namespace ovelmere::platform
