#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ovelmere {

namespace platform {
class Preferences;
}

struct ApplePhotosCopyOutcome {
    enum class Kind { copied, reused, failure };
    Kind kind = Kind::failure;
    std::string displayName{};  // copied: "<subfolder>/<name>" or the name alone
    std::filesystem::path path{};  // copied or reused
    std::string message{};      // failure: the user's sentence
};

// The user's Downloads folder + "Ovelmere"; not created here. Empty when there is no Downloads folder.
std::optional<std::filesystem::path> defaultApplePhotosDownloadFolder();

// Copies a library original out into `destinationRoot`/`subfolder`, reusing an earlier labelled copy of the
// same asset and never replacing a file. Blocking; any thread.
ApplePhotosCopyOutcome copyOriginalOut(const std::filesystem::path& sourcePath,
                                       const std::filesystem::path& destinationRoot, const std::string& subfolder,
                                       const std::string& fileName, const std::string& assetUUID);

// The same into the Apple Photos download folder the settings name (the default one unless the
// user chose another); a failure when there is no download folder.
ApplePhotosCopyOutcome copyOriginalOutToDownloadFolder(platform::Preferences& preferences,
                                                       const std::filesystem::path& sourcePath,
                                                       const std::string& subfolder, const std::string& fileName,
                                                       const std::string& assetUUID);

}  // namespace ovelmere
