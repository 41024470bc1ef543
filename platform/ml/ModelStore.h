#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <onnxruntime_cxx_api.h>

namespace ovelmere::platform {

// The "models" folder beside the running program.
std::filesystem::path modelsFolderBesideProgram();

// Keeps the runtime from writing a device identifier and an event store under the user's cache
// folder. Called while the program loads, before any thread starts.
void turnOffRuntimeTelemetry();

// The runtime environment every session shares; created on first use, lives for the process.
Ort::Env& onnxEnvironment();

struct ModelLoadResult {
    std::unique_ptr<Ort::Session> session{};  // empty on failure
    std::string errorMessage{};             // empty on success
    bool ok() const { return session != nullptr; }
};

// Waits up to `limit` for every model load in progress on any thread to end, and says whether
// they did. A program calls it before it returns from main: a load still running while the
// process exits meets the runtime's own state torn down under it and aborts.
bool awaitModelLoadsInFlight(std::chrono::milliseconds limit);

// Models by resource name: "<folder>/<name>.onnx". Any thread may call; loading blocks
// on disk and may take seconds for a large model.
class ModelStore {
public:
    explicit ModelStore(std::filesystem::path folder, int intraOpThreads = 0);

    std::filesystem::path pathOf(std::string_view resourceName) const;
    bool has(std::string_view resourceName) const;
    ModelLoadResult load(std::string_view resourceName) const;

private:
    std::filesystem::path m_folder;
    int m_intraOpThreads;
};

}  // namespace ovelmere::platform
