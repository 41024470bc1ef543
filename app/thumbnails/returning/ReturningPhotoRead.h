#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/metadata/ImageMetadataReader.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/scan/common/CloudFileClass.h"
#include "app/thumbnails/returning/ReturningPhotoRoad.h"
#include "platform/imageio/PropertyDictionary.h"

namespace ovelmere {

// What one read of a returning photo asks of the system. Every hook may block; the read runs on
// the build lane. Empty hooks fall back to the live system, except `readProperties`.
struct ReturningPhotoReadServices {
    // The image properties of the file through the metadata worker, which refuses a file that
    // is no longer the one `expected` describes; nothing on any refusal.
    std::function<std::optional<platform::PropertyDictionary>(const std::string& path,
                                                              const ExpectedFileAttributes& expected)>
        readProperties{};
    std::function<std::optional<std::string>(const std::string& root)> driveIdentity{};
    std::function<std::optional<std::string>(const std::string& root)> shareIdentity{};
    // The mount point of the file system holding `path`; nothing when it cannot be told.
    std::function<std::optional<std::string>(const std::string& path)> mountPoint{};
    std::function<CloudFileClass(const std::string& path)> fileClass{};

    // The metadata worker behind `reader`, with the live system for everything else.
    static ReturningPhotoReadServices live(ImageMetadataReader& reader);
};

// The file attributes the metadata worker must find on the file it opens.
ExpectedFileAttributes expectedFileAttributes(const ThumbnailOriginalStat& facts);

// The identity and facts of a returning photo still inside its root, behind no link and on
// the root's own volume; nothing otherwise.
std::optional<ThumbnailReturnRead::Source> returningPhotoSource(const ScanWorklistStore::Header& header,
                                                                const std::string& root,
                                                                const coreapi::PendingScanReturn& ticket,
                                                                const ReturningPhotoReadServices& services);

// One returning photo read to show it is still the file the saved scan found: its source, its
// capture details read through the worker, and its source again. Any failure leaves the part
// it concerns absent; a file not held locally is never read. Never throws.
ThumbnailReturnRead readReturningPhoto(const coreapi::PendingScanReturn& ticket, const ScanWorklistStore::Header& header,
                                       const ReturningPhotoReadServices& services);

}  // namespace ovelmere
