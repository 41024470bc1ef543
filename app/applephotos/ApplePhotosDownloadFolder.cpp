/*
 * Keeps the user's chosen download folder as bookmark data under one preferences key and falls
 * back to the default folder without it. Lookups can write too: a bookmark that fails to resolve
 * is removed on the way. Each change is followed by synchronize.
 */
#include "app/applephotos/ApplePhotosDownloadFolder.h"

#include "app/applephotos/ApplePhotosCopyOut.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// A failed save is only logged, so callers carry on and setApplePhotosDownloadFolder still returns
// true.
void synchronize(platform::Preferences& preferences)
{
    const platform::SysStatus written = preferences.synchronize();
    if (!written.ok())
        platform::Logger(std::string(platform::kAppLogSubsystem), "ApplePhotos")
            .error("The Apple Photos download folder could not be saved: " + written.message());
}

}  // namespace

bool hasApplePhotosDownloadOverride(const platform::Preferences& preferences)
{
    const std::optional<std::vector<uint8_t>> data = preferences.dataValue(kApplePhotosDownloadDestinationKey);
    // Empty data counts as no choice, the same test applePhotosDownloadFolder makes, so the two
    // agree.
    return data && !data->empty();
}

std::optional<std::filesystem::path> applePhotosDownloadFolder(platform::Preferences& preferences)
{
    if (const std::optional<std::vector<uint8_t>> data = preferences.dataValue(kApplePhotosDownloadDestinationKey);
        data && !data->empty()) {
        const platform::BookmarkResolution resolved = platform::resolveBookmark(*data);
        if (resolved.state != platform::BookmarkState::failed)
            return std::filesystem::path(resolved.path);
        // Once this is gone, hasApplePhotosDownloadOverride returns false, matching the default
        // folder returned below.
        preferences.remove(kApplePhotosDownloadDestinationKey);
        synchronize(preferences);
    }
    return defaultApplePhotosDownloadFolder();
}

std::string applePhotosDownloadDisplayPath(platform::Preferences& preferences)
{
    const std::optional<std::filesystem::path> folder = applePhotosDownloadFolder(preferences);
    return folder ? folder->string() : std::string("~/Downloads/Ovelmere");
}

bool setApplePhotosDownloadFolder(platform::Preferences& preferences, const std::filesystem::path& folder)
{
    // The bookmark is made before anything is stored, so a failure leaves the earlier choice in
    // place.
    const platform::MintedBookmark minted = platform::mintBookmark(folder.string());
    if (!minted.ok())
        return false;
    preferences.setData(kApplePhotosDownloadDestinationKey, minted.data);
    synchronize(preferences);
    return true;
}

void resetApplePhotosDownloadFolder(platform::Preferences& preferences)
{
    preferences.remove(kApplePhotosDownloadDestinationKey);
    synchronize(preferences);
}

}  // namespace ovelmere
