#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ovelmere::editing {

// Where the editing engine finds its resources: the module bundle folder
// "EditingCore_EditingCore.bundle" and the machine-learning models in it.
namespace EngineResources {

inline constexpr std::string_view moduleBundleName = "EditingCore_EditingCore.bundle";
// Models are ONNX files here, named after the model.
inline constexpr std::string_view modelExtension = ".onnx";
// Reverse-DNS prefix of the engine's queue labels; each owner appends its suffix.
inline constexpr std::string_view queueLabelPrefix = "com.quenmoor.Vantelle";

// The three candidate folders of the lookup, in this order.
struct ResourceFolders {
    std::filesystem::path mainResources{};    // the application's resources folder
    std::filesystem::path engineResources{};  // the resources folder beside the engine's code
    std::filesystem::path mainBundle{};       // the application's own folder
};

// For the running program: "<program folder>/models", "<program folder>/resources" and
// the program folder.
ResourceFolders programFolders();
// The candidates around a models folder: the folder itself as the main resources folder, the
// "resources" folder beside it and the folder that holds it (for "<program folder>/models",
// the folders of programFolders()).
ResourceFolders foldersAround(const std::filesystem::path& modelsFolder);

// The first candidate folder that holds a "EditingCore_EditingCore.bundle" folder, with
// that name appended; nothing when none does (not an error by itself).
std::optional<std::filesystem::path> moduleBundle(const ResourceFolders& folders);

// The model file "<name>.onnx": first in the module bundle (when there is one), otherwise
// in the main resources folder. Nothing means the model is missing; the caller reports it.
std::optional<std::filesystem::path> locateModel(std::string_view modelName, const ResourceFolders& folders);

}  // namespace EngineResources
}  // namespace ovelmere::editing
