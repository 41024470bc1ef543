/*
 * Works out where the engine's resource folders lie and probes the disk for the module bundle and
 * the model files in them. Building the folder set tests none of the folders; the two lookups do,
 * in candidate order, and they keep no cache, so a file added later is found by the next call. A
 * path that cannot be queried counts as not there.
 */
#include "EditingCore/ConversionModels/EngineResources.h"

#include <system_error>

namespace ovelmere::editing::EngineResources {

namespace {

bool isFolder(const std::filesystem::path& path)
{
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

bool isFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::filesystem::path modelFileName(std::string_view modelName)
{
    // The extension is appended as text, so a dot in the name survives: "tone.v2" becomes
    // "tone.v2.onnx".
    return std::filesystem::path(std::string(modelName) + std::string(modelExtension));
}

}  // namespace

ResourceFolders programFolders()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the current working directory stands in for the program folder.
    const std::filesystem::path folder = error ? std::filesystem::current_path(error) : program.parent_path();
    return foldersAround(folder / "models");
}

ResourceFolders foldersAround(const std::filesystem::path& modelsFolder)
{
    // Purely textual, so pass the folder without a trailing slash: "/app/models" gives "/app", but
    // "/app/models/" gives "/app/models".
    const std::filesystem::path holder = modelsFolder.parent_path();
    return {modelsFolder, holder / "resources", holder};
}

std::optional<std::filesystem::path> moduleBundle(const ResourceFolders& folders)
{
    for (const std::filesystem::path& candidate : {folders.mainResources, folders.engineResources, folders.mainBundle}) {
        if (!isFolder(candidate))
            continue;
        const std::filesystem::path bundle = candidate / std::string(moduleBundleName);
        if (isFolder(bundle))
            return bundle;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> locateModel(std::string_view modelName, const ResourceFolders& folders)
{
    // A bundle that lacks the model does not end the search; the main resources folder is still
    // tried.
    if (const std::optional<std::filesystem::path> bundle = moduleBundle(folders)) {
        const std::filesystem::path inBundle = *bundle / modelFileName(modelName);
        if (isFile(inBundle))
            return inBundle;
    }
    const std::filesystem::path inMain = folders.mainResources / modelFileName(modelName);
    if (isFile(inMain))
        return inMain;
    return std::nullopt;
}

}  // namespace ovelmere::editing::EngineResources
