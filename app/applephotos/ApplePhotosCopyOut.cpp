/*
 * Carries out one copy from folder creation to the result shown to the user.
 * AppleCopyOutIdentity::resolve picks reuse, a free name or a refusal, and only a free name goes
 * on to publish. Each way out is turned into an ApplePhotosCopyOutcome, whose kind tells which of
 * its other fields are filled.
 */
#include "app/applephotos/ApplePhotosCopyOut.h"

#include <ctime>

#include <sys/stat.h>

#include <QStandardPaths>

#include "app/applephotos/AppleCopyOutIdentity.h"
#include "app/applephotos/ApplePhotosDownloadFolder.h"

namespace ovelmere {

std::optional<std::filesystem::path> defaultApplePhotosDownloadFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        return std::nullopt;
    return std::filesystem::path(downloads.toStdString()) / "Ovelmere";
}

ApplePhotosCopyOutcome copyOriginalOut(const std::filesystem::path& sourcePath,
                                       const std::filesystem::path& destinationRoot, const std::string& subfolder,
                                       const std::string& fileName, const std::string& assetUUID)
{
    using Kind = ApplePhotosCopyOutcome::Kind;
    const std::filesystem::path folder = subfolder.empty() ? destinationRoot : destinationRoot / subfolder;
    // The error_code form reports a folder that cannot be made without throwing; a folder that
    // already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return {.kind = Kind::failure, .message = "Couldn\u2019t create the destination folder: " + error.message()};

    // One reading of the clock serves both calls: resolve measures the age of staging files
    // against it, and publish stores it in the label.
    const std::time_t now = std::time(nullptr);
    const AppleCopyOutIdentity::Resolution resolution = AppleCopyOutIdentity::resolve(folder, fileName, assetUUID, now);
    if (const auto* reuse = std::get_if<AppleCopyOutIdentity::Reuse>(&resolution))
        return {.kind = Kind::reused, .path = reuse->path};
    if (const auto* saturated = std::get_if<AppleCopyOutIdentity::Saturated>(&resolution))
        return {.kind = Kind::failure,
                .message = "Couldn\u2019t copy the original out of the Apple Photos library: there are already 99 "
                           "versions of \u201c" + saturated->baseName
                    + "\u201d in that folder. Move or remove some of them and try again."};

    // Reuse and Saturated have returned above, so the variant can only hold Write here and
    // std::get cannot throw.
    const auto& target = std::get<AppleCopyOutIdentity::Write>(resolution).path;
    struct stat status{};
    // Follows a symbolic link to the file it names. If the size cannot be read, -1 goes on to
    // publish, where no copy can match it, so the result is a failure.
    const int64_t expected = ::stat(sourcePath.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
    const AppleCopyOutIdentity::PublishResult published =
        AppleCopyOutIdentity::publish(sourcePath, folder, target, expected, assetUUID, now);
    if (!published.published)
        return {.kind = Kind::failure, .message = published.failure};
    // Taken from the published path, since the name may have gained a version: when "a.jpg" is
    // taken in subfolder "2024", the display name can be "2024/01_version_a.jpg".
    const std::string leaf = published.published->filename().string();
    return {.kind = Kind::copied,
            .displayName = subfolder.empty() ? leaf : subfolder + "/" + leaf,
            .path = *published.published};
}

ApplePhotosCopyOutcome copyOriginalOutToDownloadFolder(platform::Preferences& preferences,
                                                       const std::filesystem::path& sourcePath,
                                                       const std::string& subfolder, const std::string& fileName,
                                                       const std::string& assetUUID)
{
    // Looked up anew for each copy, so a changed setting takes effect on the next one. The lookup
    // may itself remove a stored bookmark, which is why preferences is not const.
    const std::optional<std::filesystem::path> root = applePhotosDownloadFolder(preferences);
    if (!root)
        return {.kind = ApplePhotosCopyOutcome::Kind::failure,
                .message = "Couldn\u2019t find a folder for copies of Apple Photos originals. Choose one in Settings "
                           "\u203a Locations."};
    return copyOriginalOut(sourcePath, *root, subfolder, fileName, assetUUID);
}

}  // namespace ovelmere
